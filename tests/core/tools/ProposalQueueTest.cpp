// The writing tools' shared road over a real vault folder and its real index: which paths lie in a vault, what
// each kind of change needs at the path, and the pending row it queues.
#include "core/tools/ProposalQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/sys/Clock.h"
#include "core/sys/PathUtil.h"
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
    if (const auto* r = std::get_if<Refused>(&outcome)) return r->message;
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
        fs::create_directories(vault.vault / ".git/hooks");
        vault.vault.write(".git/hooks/pre-commit", "#!/bin/sh\n");
        fs::create_directory_symlink(vault.vault / ".git/hooks", vault.vault / "hooks");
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
    const std::string above = fs::path(v).parent_path().string();
    const std::string nul("/x\0/y.md", 8);
    const std::string git = "Error: path is inside a .git folder, where a change could make git run code: ";
    const std::string control = "Error: a file or folder name in the path holds a control character ";
    const std::string format = "Error: a file or folder name in the path holds a format character ";
    const std::string longName = "Error: a file or folder name in the path is longer than the file system allows "
                                 "(255 bytes): ";
    const std::string longPath = "Error: the path is longer than the file system allows (4095 bytes): ";
    const std::string name255(255 - 3, 'n'), name256(256 - 3, 'n');
    std::string deep = v;  // names the file system takes, a path it does not
    while (deep.size() < 4096) deep += "/" + std::string(200, 'd');
    struct Case {
        Kind kind;
        std::string path;
        std::string outcome;
    } cases[] = {
        {Kind::create, v + "/new.md", "queued " + v + "/new.md"},
        // Standardised before it is checked and stored.
        {Kind::create, v + "/sub/../new.md", "queued " + v + "/new.md"},
        {Kind::create, v + "//sub/./b.md/", "queued " + v + "/sub/b.md"},
        {Kind::create, v + "/out/../new.md", "queued " + v + "/new.md"},  // the ".." of the text, not of the link
        {Kind::create, v + "/note.md", "refused " + v + "/note.md"},
        {Kind::create, v + "/folder", "refused " + v + "/folder"},
        {Kind::create, v + "/dangling.md", "refused " + v + "/dangling.md"},  // writing would follow the link
        {Kind::create, v + "/../outside.md", "outside " + above + "/outside.md"},
        {Kind::create, v + "/out/new.md", "outside " + v + "/out/new.md"},  // a link leading out
        {Kind::create, "notes/a.md", "outside notes/a.md"},
        {Kind::create, "notes/../a.md", "outside notes/../a.md"},  // relative: as written
        // Names that hold a control character, below the root.
        {Kind::create, v + "/a\nb.md", control + "(U+000A): " + v + "/a\\u000Ab.md"},
        {Kind::create, v + "/tab\tfolder/a.md", control + "(U+0009): " + v + "/tab\\u0009folder/a.md"},
        {Kind::create, v + "/next\xC2\x85line.md", control + "(U+0085): " + v + "/next\\u0085line.md"},
        {Kind::create, v + "/del\x7F.md", control + "(U+007F): " + v + "/del\\u007F.md"},
        {Kind::create, v + "/caf\xC3\xA9.md", "queued " + v + "/caf\xC3\xA9.md"},
        // Format characters: a right-to-left override makes "x<RLO>gnp.md" read as "xdm.png"; zero-width and
        // invisible ones make two names look alike.
        {Kind::create, v + "/x\u202Egnp.md", format + "(U+202E): " + v + "/x\\u202Egnp.md"},
        {Kind::create, v + "/\u2067a/b.md", format + "(U+2067): " + v + "/\\u2067a/b.md"},
        {Kind::create, v + "/a\u200Bb.md", format + "(U+200B): " + v + "/a\\u200Bb.md"},
        {Kind::create, v + "/bom\uFEFF.md", format + "(U+FEFF): " + v + "/bom\\uFEFF.md"},
        {Kind::create, v + "/tag\U000E0041.md", format + "(U+E0041): " + v + "/tag\\U000E0041.md"},
        {Kind::edit, v + "/soft\u00ADhyphen.md", format + "(U+00AD): " + v + "/soft\\u00ADhyphen.md"},
        {Kind::create, v + "/\u05D0\u05D1.md", "queued " + v + "/\u05D0\u05D1.md"},  // right-to-left letters are fine
        // The joiners are spelling: a Persian word, a family emoji.
        {Kind::create, v + "/\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.md",
         "queued " + v + "/\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.md"},
        {Kind::create, v + "/\U0001F468\u200D\U0001F469\u200D\U0001F467.md",
         "queued " + v + "/\U0001F468\u200D\U0001F469\u200D\U0001F467.md"},
        // Longer than the file system takes: such a proposal could only fail once accepted.
        {Kind::create, v + "/" + name255 + ".md", "queued " + v + "/" + name255 + ".md"},
        {Kind::create, v + "/" + name256 + ".md", longName + v + "/" + name256 + ".md"},
        {Kind::create, v + "/" + std::string(5000, 'x') + ".md", longName + v + "/" + std::string(5000, 'x') + ".md"},
        {Kind::create, deep + ".md", longPath + deep + ".md"},
        // Inside a .git folder of the vault, as written or through a link.
        {Kind::edit, v + "/.git/hooks/pre-commit", git + v + "/.git/hooks/pre-commit"},
        {Kind::create, v + "/.git/hooks/post-checkout", git + v + "/.git/hooks/post-checkout"},
        {Kind::create, v + "/.git", git + v + "/.git"},
        {Kind::create, v + "/sub/.git/config", git + v + "/sub/.git/config"},
        {Kind::edit, v + "/hooks/pre-commit", git + v + "/hooks/pre-commit"},
        {Kind::create, v + "/.git/../g.md", "queued " + v + "/g.md"},
        {Kind::create, v + "/.github/a.md", "queued " + v + "/.github/a.md"},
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
    const auto rows = pending();
    EXPECT_EQ(rows.size(), queued);
    for (const auto& row : rows) EXPECT_EQ(row.path, sys::standardizePath(row.path));
}

// The root is the user's folder: only the names below it are judged, and ".." may lead into another vault.
TEST_F(ProposalQueueTest, OnlyNamesBelowTheRootAreJudgedAndDotsMayLeadToAnotherVault) {
    fs::create_directories(outside / "line\nbreak");
    VaultIndex odd(outside / "line\nbreak", vault.indexes.path());
    fs::create_directories(outside / "v9");
    VaultIndex other(outside / "v9", vault.indexes.path());
    const VaultIndex* vaults[] = {&vault.index, &odd, &other};
    const auto queue = [&](const std::string& path) {
        return describe(queueProposal(vaults, Kind::create, path, "x", EditProposal::Source::mcp));
    };
    const std::string o = outside.path();
    EXPECT_EQ(queue(o + "/line\nbreak/a.md"), "queued " + o + "/line\nbreak/a.md");
    EXPECT_EQ(queue(o + "/v9/../line\nbreak/b.md"), "queued " + o + "/line\nbreak/b.md");
    EXPECT_EQ(queue(o + "/line\nbreak/../v9/c.md"), "queued " + o + "/v9/c.md");
    ASSERT_EQ(odd.pendingProposals()->size(), 2u);
    ASSERT_EQ(other.pendingProposals()->size(), 1u);
    EXPECT_EQ((*other.pendingProposals())[0].path, o + "/v9/c.md");
}

TEST_F(ProposalQueueTest, QueuesOnePendingRowWithTheExpandedPathAndTheOldText) {
    const std::string home = vault.home.path();  // HOME for the test's lifetime
    fs::create_directories(home + "/V");
    VaultIndex homeVault(home + "/V", vault.indexes.path());
    const VaultIndex* vaults[] = {&vault.index, &homeVault};

    const double before = sys::referenceNow();
    const auto created = queueProposal(vaults, Kind::create, "~/V/n.md", "# New\n", EditProposal::Source::inapp);
    const auto* queued = std::get_if<Queued>(&created);
    ASSERT_TRUE(queued) << describe(created);
    EXPECT_EQ(queued->path, home + "/V/n.md");
    EXPECT_EQ(queued->vault, 1u);
    std::ofstream(home + "/V/old.md") << "old\n";
    const auto edited = queueProposal(vaults, Kind::edit, home + "/V/old.md", "", EditProposal::Source::mcp);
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
    EXPECT_EQ(rows[1].oldContent, "old\n");
    EXPECT_EQ(rows[1].newContent, "");
    EXPECT_EQ(rows[1].source, EditProposal::Source::mcp);
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_TRUE(pending().empty());
}

// The old text of an edit or a deletion is what the review shows the user: a note whose text cannot be read as
// UTF-8 would show as empty, and accepting would replace or remove bytes nobody saw.
TEST_F(ProposalQueueTest, ANoteThatIsNotUTF8TextIsNeitherEditedNorDeleted) {
    vault.vault.write("latin1.md", "caf\xE9\n");
    vault.vault.write("utf16.md", std::string("\xFF\xFE#\0 \0", 6));
    const std::string v = vault.vault.path();
    for (const Kind kind : {Kind::edit, Kind::del}) {
        const auto content = kind == Kind::del ? std::nullopt : std::optional<std::string>("");
        for (const char* name : {"/latin1.md", "/utf16.md"})
            EXPECT_EQ(describe(queue(kind, v + name, content)), "Error: the note is not UTF-8 text: " + v + name);
    }
    EXPECT_TRUE(pending().empty());
    // Creating a note there is a different matter: it has to be absent anyway.
    EXPECT_EQ(describe(queue(Kind::create, v + "/latin1.md")), "refused " + v + "/latin1.md");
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
