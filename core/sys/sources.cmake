target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppVersion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AtomicFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CurlLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiagnosticLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderWalker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostAddress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnTemporary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParallelFor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PercentEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8File.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultContainment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/URLFetcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Unicode.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AppVersion.cpp PROPERTIES
  COMPILE_DEFINITIONS OMBREL_BUILD_NUMBER="${OMBREL_BUILD_NUMBER}")
