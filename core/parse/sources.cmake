target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DisplayText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FencedCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrontmatterSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InlineMarkup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownCodeSpans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownStructure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownSyntax.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutlineHeadings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Regex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanRegions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnlinkedMention.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WikiLinks.cpp)
