// The stores of one vault index on the connection of one block: what VaultIndex::read hands its body (as
// const: the reading functions only) and what VaultIndex::write hands its body (the writing ones as well).
// Every store reads and writes inside the block's transaction, so the reads of one block see one snapshot and
// the writes of one block commit together.
//
// Ownership and threads: the stores borrow the block's connection and the index's root; the object lives on the
// block's stack and must not outlive it or leave its thread.
#pragma once

#include <string_view>

#include "core/index/CategoryStore.h"
#include "core/index/KeywordSearch.h"
#include "core/index/LinkStore.h"
#include "core/index/NoteStore.h"
#include "core/index/ProposalStore.h"
#include "core/index/TagStore.h"
#include "core/index/VectorStore.h"

namespace ombrel {

class VaultStores {
public:
    VaultStores(db::Connection& c, std::string_view rootPath)
        : notes_(c), tags_(c), links_(c), keywordSearch_(c, rootPath), vectors_(c), proposals_(c), categories_(c) {}
    VaultStores(const VaultStores&) = delete;
    VaultStores& operator=(const VaultStores&) = delete;

    // Written only by the indexing pass.
    const NoteStore& notes() const { return notes_; }
    const TagStore& tags() const { return tags_; }
    const LinkStore& links() const { return links_; }
    const KeywordSearch& keywordSearch() const { return keywordSearch_; }

    const VectorStore& vectors() const { return vectors_; }
    VectorStore& vectors() { return vectors_; }
    const ProposalStore& proposals() const { return proposals_; }
    ProposalStore& proposals() { return proposals_; }
    const CategoryStore& categories() const { return categories_; }
    CategoryStore& categories() { return categories_; }

private:
    NoteStore notes_;
    TagStore tags_;
    LinkStore links_;
    KeywordSearch keywordSearch_;
    VectorStore vectors_;
    ProposalStore proposals_;
    CategoryStore categories_;
};

}  // namespace ombrel
