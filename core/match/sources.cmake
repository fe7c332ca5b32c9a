# Name matching and match-line cleaning for the quick switcher and the wiki-link completion.
target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FuzzyMatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SnippetCleaner.cpp)
