# The preview's Markdown parser (its note syntax from the renderer's library) beside the core's reading of the
# same notes (CMarkRegions.h), for the parse tests and autolink-bench. Defined by whichever of the two comes first.
if(NOT TARGET ombrel_cmark_regions)
  pkg_check_modules(OMBREL_CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
  add_library(ombrel_cmark_regions STATIC ${PROJECT_SOURCE_DIR}/tests/core/parse/CMarkRegions.cpp)
  target_link_libraries(ombrel_cmark_regions PUBLIC ombrel_core PRIVATE ombrel_markdown PkgConfig::OMBREL_CMARK_GFM)
  ombrel_include_root(ombrel_cmark_regions PUBLIC tests/core/parse)
endif()
