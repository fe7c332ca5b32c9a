target_sources(ombrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EditProposal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NoteFileName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HybridRanking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexingQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BulkInsert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexIndexing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexLinks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexedFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EmbeddingSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexEmbeddings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexCategories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexLookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VaultIndexProposals.cpp)
