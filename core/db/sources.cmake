target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScopedCacheSize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Migrator.cpp)
