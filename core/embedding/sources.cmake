# The sentence encoder: tokenizer and transformer forward pass over the weights the build fetches.
include(${PROJECT_SOURCE_DIR}/cmake/EmbeddingModel.cmake)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)

target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SentencePieceTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp)
target_link_libraries(ombrel_core PRIVATE PkgConfig::OPENBLAS nlohmann_json::nlohmann_json)
if(OMBREL_EMBEDDING_MODEL_DIR)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS OMBREL_EMBEDDING_MODEL_BUILD_DIR="${OMBREL_EMBEDDING_MODEL_DIR}")
endif()
target_sources(ombrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp)
# The search kernel is worth full loop vectorisation; the exact scores must never be fused into FMAs.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp APPEND PROPERTY COMPILE_OPTIONS -O3)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../index/EmbeddingSupport.cpp APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
