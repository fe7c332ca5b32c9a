# The editor's text algorithms: line diff, highlighting rules, formatting commands and text helpers.
target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BlockScanners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompletionRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormattingCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GraphemeRanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightPatterns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HighlightTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InlineContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JumpRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownHighlightRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MyersDiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteTextForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtectedRangeIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RowScanners.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextRange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextViewRules.cpp)
