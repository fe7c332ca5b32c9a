# What ParvaneMCP's tools and the app agent's tools share: reading a call's input, gathering and ranking search
# hits, finding a note, totalling tags, queuing a proposal and guarding a page fetch. The texts stay with each
# program.
target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JsonReading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteLookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageFetchGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProposalQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolInput.cpp)
# ToolInput's header takes a JSON value.
target_link_libraries(ombrel_core PUBLIC nlohmann_json::nlohmann_json)
