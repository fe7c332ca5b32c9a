// The blocks of the vault index's front: one snapshot per read block, one transaction per write block, and the
// writing functions of the stores only where a write block hands them out.
#include <gtest/gtest.h>

#include <type_traits>

#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A read block hands out const stores, whose writing functions cannot be called.
static_assert(!std::is_invocable_v<decltype(&ProposalStore::insertProposal), const ProposalStore&, const EditProposal&>);
static_assert(!std::is_invocable_v<decltype(&CategoryStore::removeCategory), const CategoryStore&, std::int64_t>);
static_assert(!std::is_invocable_v<decltype(&VectorStore::adoptModel), const VectorStore&,
                                   const std::pair<std::string, std::int64_t>&>);
static_assert(std::is_invocable_v<decltype(&ProposalStore::fetchPendingProposals), const ProposalStore&>);

EditProposal proposal(std::string id) {
    return {std::move(id), EditProposal::Kind::edit, "/v/a.md", "old", "new", 1.0, EditProposal::Source::mcp,
            EditProposal::State::pending};
}

TEST(VaultStores, AReadBlockSeesOneSnapshotWhileOthersCommit) {
    IndexFixture f;
    f.addFile("a.md", "a");
    const auto [before, during] = f.index->read([&](const VaultStores& s) {
        const auto first = s.notes().fetchAllFiles().size();
        f.addFile("b.md", "b");  // committed by another connection meanwhile
        return std::pair{first, s.notes().fetchAllFiles().size() + s.tags().allTags().size()};
    });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(f.index->allFiles().size(), 2u) << "the next block sees the commit";
}

TEST(VaultStores, AWriteBlockCommitsWholeOrNotAtAll) {
    IndexFixture f;
    EXPECT_THROW(f.index->write([](VaultStores& s) {
        s.proposals().insertProposal(proposal("A"));
        throw std::runtime_error("the caller gives up");
    }),
                 std::runtime_error);
    EXPECT_EQ(f.index->pendingProposals(), std::vector<EditProposal>{});

    // A failing statement rolls back the rows written before it in the same block.
    EXPECT_THROW(f.index->write([](VaultStores& s) {
        s.proposals().insertProposal(proposal("B"));
        s.proposals().insertProposal(proposal("B"));
    }),
                 db::DbError);
    EXPECT_EQ(f.index->pendingProposals(), std::vector<EditProposal>{});

    f.index->write([](VaultStores& s) {
        s.proposals().insertProposal(proposal("C"));
        s.proposals().markRejected("C");
        s.proposals().insertProposal(proposal("D"));
    });
    EXPECT_EQ(f.index->pendingProposals(), std::vector<EditProposal>{proposal("D")});
}

TEST(VaultStores, BlocksRaiseWhatTheFrontTurnsIntoEmptyAnswers) {
    IndexFixture f;
    f.addFile("a.md", "a");
    f.database().write([](db::Connection& c) { c.execute("DROP TABLE tags"); });
    EXPECT_THROW(f.index->read([](const VaultStores& s) { return s.tags().allTags(); }), db::DbError);
    EXPECT_TRUE(f.index->files("x").empty());
    EXPECT_EQ(f.index->allFiles().size(), 1u) << "the other stores still answer";
}

}  // namespace
