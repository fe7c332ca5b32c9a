// The writing tools' shared road over a real vault folder and its real index: which paths lie in a vault, what
// each kind of change needs at the path, and the pending row it queues.
#include "core/tools/ProposalQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/sys/Clock.h"
#include "tests/core/index/IndexedVault.h"

namespace ombrel::tools {
namespace {

namespace fs = std::filesystem;
using Kind = EditProposal::Kind;

// What an outcome says, for comparing whole tables.
std::string describe(const ProposalOutcome& outcome) {
    if (const auto* q = std::get_if<Queued>(&outcome)) return "queued " + q->path;
    if (const auto* o = std::get_if<NotInVault>(&outcome)) return "outside " + o->path;
    if (const auto* r = std::get_if<ExistenceRefused>(&outcome)) return "refused " + r->path;
    return "failed " + std::get<InsertFailed>(outcome).description;
}

struct ProposalQueueTest : testing::Test {
    ProposalQueueTest() {
        vault.vault.write("note.md", "# Note\n");
        fs::create_directories(vault.vault / "folder");
        fs::create_symlink(vault.vault / "missing.md", vault.vault / "dangling.md");
        fs::create_directories(outside / "elsewhere");
        fs::create_directory_symlink(outside.path(), vault.vault / "out");
        ::mkfifo((vault.vault / "pipe.md").c_str(), 0600);
    }
    ProposalOutcome queue(Kind kind, const std::string& path, std::optional<std::string> content = "new") {
        const VaultIndex* vaults[] = {&vault.index};
        return queueProposal(vaults, kind, path, std::move(content), EditProposal::Source::inapp);
    }
    std::vector<EditProposal> pending() { return *vault.index.pendingProposals(); }

    test::IndexedVault vault;
    test::TempDir outside;
};

TEST_F(ProposalQueueTest, EachKindFindsItsVaultAndChecksWhatIsAtThePath) {
    const std::string v = vault.vault.path();
    const std::string nul("/x\0/y.md", 8);
    struct Case {
        Kind kind;
        std::string path;
        std::string outcome;
    } cases[] = {
        {Kind::create, v + "/new.md", "queued " + v + "/new.md"},
        {Kind::create, v + "/sub/../new.md", "queued " + v + "/sub/../new.md"},  // kept as written
        {Kind::create, v + "/note.md", "refused " + v + "/note.md"},
        {Kind::create, v + "/folder", "refused " + v + "/folder"},
        {Kind::create, v + "/dangling.md", "refused " + v + "/dangling.md"},  // writing would follow the link
        {Kind::create, v + "/../outside.md", "outside " + v + "/../outside.md"},
        {Kind::create, v + "/out/../new.md", "outside " + v + "/out/../new.md"},  // ".." after a link leading out
        {Kind::create, "notes/a.md", "outside notes/a.md"},
        {Kind::create, v + nul, "outside " + v + nul},
        {Kind::edit, v + "/note.md", "queued " + v + "/note.md"},
        {Kind::edit, v + "/missing.md", "refused " + v + "/missing.md"},
        {Kind::edit, v + "/folder", "refused " + v + "/folder"},
        {Kind::edit, v + "/dangling.md", "refused " + v + "/dangling.md"},
        {Kind::edit, v + "/pipe.md", "refused " + v + "/pipe.md"},
        {Kind::del, v + "/note.md", "queued " + v + "/note.md"},
        {Kind::del, v + "/pipe.md", "refused " + v + "/pipe.md"},
    };
    std::size_t queued = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(describe(queue(c.kind, c.path, c.kind == Kind::del ? std::nullopt : std::optional<std::string>("x"))),
                  c.outcome)
            << c.path;
        queued += c.outcome.starts_with("queued");
    }
    EXPECT_EQ(pending().size(), queued);
}

TEST_F(ProposalQueueTest, QueuesOnePendingRowWithTheExpandedPathAndTheOldText) {
    const std::string home = vault.home.path();  // HOME for the test's lifetime
    fs::create_directories(home + "/V");
    std::ofstream(home + "/V/latin1.md") << "caf\xE9\n";
    VaultIndex homeVault(home + "/V", vault.indexes.path());
    const VaultIndex* vaults[] = {&vault.index, &homeVault};

    const double before = sys::referenceNow();
    const auto created = queueProposal(vaults, Kind::create, "~/V/n.md", "# New\n", EditProposal::Source::inapp);
    const auto* queued = std::get_if<Queued>(&created);
    ASSERT_TRUE(queued) << describe(created);
    EXPECT_EQ(queued->path, home + "/V/n.md");
    EXPECT_EQ(queued->vault, 1u);
    const auto edited = queueProposal(vaults, Kind::edit, home + "/V/latin1.md", "", EditProposal::Source::mcp);
    EXPECT_TRUE(std::holds_alternative<Queued>(edited)) << describe(edited);

    const auto rows = *homeVault.pendingProposals();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, queued->id);
    EXPECT_EQ(rows[0].kind, Kind::create);
    EXPECT_EQ(rows[0].oldContent, std::nullopt);
    EXPECT_EQ(rows[0].newContent, "# New\n");
    EXPECT_EQ(rows[0].source, EditProposal::Source::inapp);
    EXPECT_EQ(rows[0].state, EditProposal::State::pending);
    EXPECT_NEAR(rows[0].createdAt, before, 5.0);
    // Not UTF-8: the old text is empty, not absent.
    EXPECT_EQ(rows[1].oldContent, "");
    EXPECT_EQ(rows[1].newContent, "");
    EXPECT_EQ(rows[1].source, EditProposal::Source::mcp);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ProposalQueueTest, AFailedInsertQueuesNothingAndSaysWhy) {
    vault.database().write([](db::Connection& c) { c.execute("DROP TABLE edit_proposals"); });
    const auto outcome = queue(Kind::edit, vault.vault / "note.md");
    const auto* failed = std::get_if<InsertFailed>(&outcome);
    ASSERT_TRUE(failed) << describe(outcome);
    EXPECT_NE(failed->description.find("edit_proposals"), std::string::npos) << failed->description;
}

}  // namespace
}  // namespace ombrel::tools
