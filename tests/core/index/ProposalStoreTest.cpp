/*
 * Exercises the stored queue of edit proposals through a real index on a temporary vault. Rows go
 * in through write transactions on the proposal store, or as raw SQL where a test needs values the
 * store's types cannot express, and come back through the index's pending lists. The tests pin
 * down the queue's order, the effect of marking a proposal, and the difference between an empty
 * queue and one that cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/core/index/IndexFixture.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Both contents start without a value and the state is pending, so a test sets only what it is
// about.
EditProposal proposal(std::string id, double createdAt, EditProposal::Kind kind = EditProposal::Kind::edit) {
    return {std::move(id), kind, "/v/a.md", std::nullopt, std::nullopt, createdAt, EditProposal::Source::mcp,
            EditProposal::State::pending};
}

TEST(Proposals, RoundTripOldestFirstAndSkipUnknownRows) {
    IndexFixture f;
    auto late = proposal("B", 800000000.987654321, EditProposal::Kind::create);
    late.newContent = "new";
    auto early = proposal("A", 700000000.5);
    // The later proposal goes in first, so insertion order cannot pass for order by time.
    f.index->write([&](VaultStores& s) {
        s.proposals().insertProposal(late);
        s.proposals().insertProposal(early);
    });
    f.database().write([&](db::Connection& c) {
        // Each row has one value outside the known set: the kind, the source, or a state in the
        // wrong case. Their times 1 to 3 would put them at the head of the list if they were not
        // skipped.
        c.execute("INSERT INTO edit_proposals (id, kind, path, created_at, source, state) VALUES "
                  "('R', 'rename', '/v/a.md', 1, 'mcp', 'pending'), ('S', 'edit', '/v/a.md', 2, 'robot', 'pending'), "
                  "('T', 'edit', '/v/a.md', 3, 'mcp', 'PENDING')");
    });
    auto pending = f.index->pendingProposals();
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (std::vector<EditProposal>{early, late}));
    EXPECT_FALSE((*pending)[0].oldContent || (*pending)[0].newContent);
    // The ids alone: the same rows in the same order.
    EXPECT_EQ(f.index->pendingProposalIds(), (std::vector<std::string>{"A", "B"}));
}

TEST(Proposals, TheQueueIsReadInOrderFromAnIndexWithoutSortingTheContents) {
    IndexFixture f;
    // Shares time 5 with Z and is inserted after it, so only the id can put M first.
    auto big = proposal("M", 5);
    big.newContent = std::string(1 << 20, 'x');
    f.index->write([&](VaultStores& s) {
        s.proposals().insertProposal(proposal("Z", 5));
        s.proposals().insertProposal(big);
        s.proposals().insertProposal(proposal("A", 9));
        s.proposals().insertProposal(proposal("B", 1));
    });
    const auto pending = f.index->pendingProposals();
    ASSERT_TRUE(pending);
    std::vector<std::string> fullIds;
    for (const auto& p : *pending) fullIds.push_back(p.id);
    EXPECT_EQ(fullIds, (std::vector<std::string>{"B", "M", "Z", "A"}));  // a tie in time goes by id
    EXPECT_EQ(f.index->pendingProposalIds(), fullIds);
    const std::string plan = f.database().read([](db::Connection& c) {
        std::string details;
        // Column 3 of SQLite's plan rows is the readable detail. A separate sort would show there
        // as a temporary B-tree, and would have to carry the large contents along.
        c.forEach("EXPLAIN QUERY PLAN SELECT id, new_content FROM edit_proposals WHERE state = 'pending' "
                  "ORDER BY created_at ASC",
                  {}, [&](const db::Row& r) { details += r.text(3) + ";"; });
        return details;
    });
    EXPECT_NE(plan.find("idx_proposals_state_created"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST(Proposals, MarkingAndDuplicates) {
    IndexFixture f;
    f.index->write([&](VaultStores& s) {
        s.proposals().insertProposal(proposal("A", 1));
        s.proposals().insertProposal(proposal("B", 2));
    });
    // The id alone makes a duplicate: the differing time does not help, and the insert throws
    // instead of replacing the row.
    EXPECT_THROW(f.index->write([&](VaultStores& s) { s.proposals().insertProposal(proposal("A", 3)); }),
                 db::DbError);
    f.index->write([&](VaultStores& s) {
        // The result is the number of rows changed. An applied proposal can still be marked
        // rejected, and an unknown id gives 0, not an error.
        EXPECT_EQ(s.proposals().markApplied("A"), 1);
        EXPECT_EQ(s.proposals().markRejected("A"), 1);
        EXPECT_EQ(s.proposals().markApplied("no-such-id"), 0);
    });
    EXPECT_EQ(f.database().read([](db::Connection& c) {
                  std::string s;
                  c.forEach("SELECT state FROM edit_proposals WHERE id = 'A'", {},
                            [&](const db::Row& r) { s = r.text(0); });
                  return s;
              }),
              "rejected");
    EXPECT_EQ(f.index->pendingProposals()->size(), 1u);
}

TEST(Proposals, UnreadableDatabaseGivesNoValueNotAnEmptyList) {
    IndexFixture f;
    EXPECT_EQ(f.index->pendingProposals(), std::vector<EditProposal>{});
    // Taken before the reset, since the index that knows the path is gone afterwards.
    std::string path = f.index->databaseFile();
    f.index.reset();
    VaultIndex reopened(f.vault.path());
    // Garbage over the file while it is open: every later read fails.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    EXPECT_FALSE(reopened.pendingProposals().has_value());
}

TEST(Proposals, NewIdsAreUpperCaseVersionFourUuids) {
    auto id = EditProposal::newId();
    ASSERT_EQ(id.size(), 36u);
    // In the 8-4-4-4-12 layout, index 14 is 8 + 1 + 4 + 1, the first digit of the third group,
    // which holds the version.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(id, EditProposal::newId());
}

}  // namespace
