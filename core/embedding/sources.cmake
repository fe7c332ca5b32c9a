# The sentence encoder: tokenizer and transformer forward pass over the weights the build fetches.
include(${PROJECT_SOURCE_DIR}/cmake/EmbeddingModel.cmake)
pkg_check_modules(OPENBLAS REQUIRED openblas)

target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SentencePieceTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LargePages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp)
# OpenBLAS is loaded when the first encoder is made, not linked: loading it starts a thread per core, which
# programs that never embed (ParvaneMCP's start-up) should not pay for. Its threaded build is the one we load.
target_include_directories(ombrel_core PRIVATE ${OPENBLAS_INCLUDE_DIRS})
target_link_libraries(ombrel_core PRIVATE nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})
list(GET OPENBLAS_LIBRARY_DIRS 0 _openblas_dir)
string(REGEX REPLACE "/$" "" _openblas_dir "${_openblas_dir}")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS OMBREL_OPENBLAS_LIBRARY="${_openblas_dir}/libopenblas.so.0")
if(OMBREL_EMBEDDING_MODEL_DIR)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS OMBREL_EMBEDDING_MODEL_BUILD_DIR="${OMBREL_EMBEDDING_MODEL_DIR}")
endif()
target_sources(ombrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp)
# The search kernel is worth full loop vectorisation (with OpenMP's simd reductions for the quantiser's sums, and
# no OpenMP run time); the exact scores must never be fused into FMAs.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp APPEND PROPERTY COMPILE_OPTIONS -O3 -fopenmp-simd -fno-trapping-math)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../index/EmbeddingSupport.cpp APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
