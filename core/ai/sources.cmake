# The text rules of the AI note features: the categoriser's prompt and reply, and the Ask request's user text.
target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AskPrompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CategoryPrompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphemeCut.cpp)
