# The sentence encoder: tokenizer and transformer forward pass over the weights the build fetches.
include(${PROJECT_SOURCE_DIR}/cmake/EmbeddingModel.cmake)
# The encoder runs its own threads and calls BLAS single-threaded, so the serial OpenBLAS build is linked: the
# threaded one starts a thread per core as soon as the library loads, which costs every program start-up.
# The build tree's RPATH points at its folder, so the serial library is the one loaded.
find_library(OMBREL_OPENBLAS_SERIAL NAMES openblas
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial NO_DEFAULT_PATH)
find_path(OMBREL_OPENBLAS_SERIAL_INCLUDE cblas.h
          PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-serial NO_DEFAULT_PATH)
if(OMBREL_OPENBLAS_SERIAL AND OMBREL_OPENBLAS_SERIAL_INCLUDE)
  add_library(ombrel_openblas INTERFACE)
  target_link_libraries(ombrel_openblas INTERFACE ${OMBREL_OPENBLAS_SERIAL})
  target_include_directories(ombrel_openblas INTERFACE ${OMBREL_OPENBLAS_SERIAL_INCLUDE})
else()
  pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
  add_library(ombrel_openblas INTERFACE)
  target_link_libraries(ombrel_openblas INTERFACE PkgConfig::OPENBLAS)
endif()

target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SentencePieceTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp)
target_link_libraries(ombrel_core PRIVATE ombrel_openblas nlohmann_json::nlohmann_json)
if(OMBREL_EMBEDDING_MODEL_DIR)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/SentenceEncoder.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS OMBREL_EMBEDDING_MODEL_BUILD_DIR="${OMBREL_EMBEDDING_MODEL_DIR}")
endif()
target_sources(ombrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp)
# The search kernel is worth full loop vectorisation; the exact scores must never be fused into FMAs.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/QuantizedVectorSet.cpp APPEND PROPERTY COMPILE_OPTIONS -O3)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/../index/EmbeddingSupport.cpp APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
