// apply_edit, create_note and delete_note through the real program: the queued rows in the real index
// database, the error replies that leave it untouched, and the wait for the app's write lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/db/Connection.h"
#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Clock.h"
#include "mcp-helper/ProposalTools.h"
#include "tests/mcp-helper/ToolCalls.h"

using namespace ombrel;
using namespace ombrel::test;
namespace fs = std::filesystem;

namespace {

// proposals() fills this by position, so the order of the fields is the order of its initialiser.
// The optional contents keep a NULL column apart from an empty text.
struct Row {
    std::string id, kind, path, source, state;
    std::optional<std::string> oldContent, newContent;
    double createdAt = 0;
};

// Reads the queue through a connection of its own, straight from the database file the server
// writes, so a test sees what was committed and not what a reply claims. The order by rowid gives
// the proposals in the order they were queued.
std::vector<Row> proposals(const std::string& vault, const std::string& indexes) {
    db::Connection c(VaultIndex::databasePath(vault, indexes));
    std::vector<Row> rows;
    c.forEach("SELECT * FROM edit_proposals ORDER BY rowid", {}, [&](const db::Row& r) {
        rows.push_back({r.text("id"), r.text("kind"), r.text("path"), r.text("source"), r.text("state"),
                        r.optionalText("old_content"), r.optionalText("new_content"), r.real("created_at")});
    });
    return rows;
}

// Puts a backslash before each character that has a meaning in a regular expression, so that a
// path in a pattern matches only itself: "/a.md" becomes "/a\.md". In the replacement, $& stands
// for the character that was matched.
std::string escaped(const std::string& s) {
    return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A UUID in upper case; a lower-case id would fail the match.
const std::string kId = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";

// Each test gets a new HelperFixture and so starts with no proposals. rows() looks at V1 alone; a
// test that opens another vault has to call proposals() for it.
class ProposalTools : public testing::Test {
  protected:
    std::vector<Row> rows() const { return proposals(f.v1(), f.dataFolder() + "/indexes"); }
    HelperFixture f;
};

}  // namespace

TEST_F(ProposalTools, ApplyEditQueuesAPendingEditAndLeavesTheFileAlone) {
    auto p = f.startSession();
    const std::string path = f.v1() + "/Journal.md";
    const std::string before = readAll(path);
    const auto reply = callTool(*p, "apply_edit", Json{{"path", path}, {"new_content", "new"}});
    EXPECT_EQ(reply.isError, std::nullopt);
    // regex_match has to cover the whole reply, so text added before or after it fails as well.
    EXPECT_TRUE(std::regex_match(
        reply.text,
        std::regex("Edit proposal queued \\(id: " + kId +
                   "\\)\\.\n\nThe user must open Ombrel and accept the change before any file is "
                   "modified\\. Ombrel never auto-applies edits from external agents\\.\n\nPath: " +
                   escaped(path) + "\nVault: " + escaped(f.v1()))))
        << reply.text;
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The id told to the client must be the id of the stored row, not just one of the right form.
    EXPECT_NE(reply.text.find("(id: " + stored[0].id + ")"), std::string::npos);
    EXPECT_EQ(stored[0].kind, "edit");
    EXPECT_EQ(stored[0].path, path);
    EXPECT_EQ(stored[0].oldContent, before);
    EXPECT_EQ(stored[0].newContent, "new");
    EXPECT_EQ(stored[0].source, "mcp");
    EXPECT_EQ(stored[0].state, "pending");
    // The stored time counts seconds from a point 978307200 seconds after the Unix epoch. The
    // tolerance of 5 seconds covers the time between the insert and this check.
    EXPECT_NEAR(stored[0].createdAt, sys::unixNow() - 978307200.0, 5.0);
    // Queueing must not write the note; only the row holds the new text.
    EXPECT_EQ(readAll(path), before);

    // No de-duplication: the same call queues a second, independent proposal.
    EXPECT_EQ(callTool(*p, "apply_edit", Json{{"path", path}, {"new_content", "new"}}).isError, std::nullopt);
    stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, stored[1].id);
}

// One session takes all the rows in turn, which also shows that an error reply leaves the server
// able to answer the next call. The vault list names V1 only, so V2 exists on disk but is not
// open.
TEST_F(ProposalTools, BadArgumentsAndPathsAnswerErrorsAndQueueNothing) {
    // Three entries that a simple existence test would misjudge: a folder, which is no note; a
    // link that leads out of the vault; and a link without a target, which still occupies its name
    // and so blocks create_note.
    fs::create_directories(f.v1() + "/Folder");
    fs::create_symlink("/etc", f.v1() + "/outside");
    fs::create_symlink(f.v1() + "/missing-target.md", f.v1() + "/dangling.md");
    auto p = f.startSession();
    const std::string v1 = f.v1();
    const std::string notInVault = "Error: path is not inside any open Ombrel vault: ";
    // What the refusal says each tool takes.
    const std::string notePaths =
        "\n'path' takes the note's absolute path, or its path relative to its vault as the other tools show it.";
    const std::string newNotePaths = "\n'path' takes an absolute path inside one of the open vaults.";
    // A null or empty path counts as missing, and any other non-string as the wrong type. Content
    // differs: an empty string is a valid value, so create_note on Journal.md with "" gets as far
    // as the "already exists" error. The row with "v1" in lower case shows that the vault's path
    // is compared with regard to case. The message repeats a path from outside as standardised, so
    // V1/../V2/Work.md is reported as V2/Work.md, but a relative one as it was given.
    const struct {
        const char* tool;
        Json arguments;
        std::string text;
    } cases[] = {
        {"apply_edit", {{"new_content", "x"}}, "Error: 'path' is required"},
        {"apply_edit", {{"path", 7}, {"new_content", "x"}}, "Error: 'path' must be a string"},
        {"delete_note", {{"path", {"a.md"}}}, "Error: 'path' must be a string"},
        {"delete_note", {{"path", nullptr}}, "Error: 'path' is required"},
        {"apply_edit", {{"path", ""}, {"new_content", "x"}}, "Error: 'path' is required"},
        {"delete_note", Json::object(), "Error: 'path' is required"},
        {"create_note", {{"content", "x"}}, "Error: 'path' is required"},
        {"apply_edit", {{"path", v1 + "/Journal.md"}}, "Error: 'new_content' is required"},
        {"apply_edit",
         {{"path", v1 + "/Journal.md"}, {"new_content", nullptr}},
         "Error: 'new_content' is required"},
        {"create_note", {{"path", v1 + "/x.md"}}, "Error: 'content' is required"},
        {"create_note", {{"path", v1 + "/x.md"}, {"content", 1}}, "Error: 'content' must be a string"},
        {"apply_edit", {{"path", v1 + "/Journal.md"}, {"new_content", false}}, "Error: 'new_content' must be a string"},
        // A path relative to a vault names a note only where a vault holds one: not "V1/Journal.md" below V1, nor a
        // new note, which has no vault yet.
        {"apply_edit", {{"path", "V1/Journal.md"}, {"new_content", "x"}}, notInVault + "V1/Journal.md" + notePaths},
        {"create_note", {{"path", "new.md"}, {"content", "x"}}, notInVault + "new.md" + newNotePaths},
        {"delete_note", {{"path", "/etc/hosts"}}, notInVault + "/etc/hosts" + notePaths},
        {"apply_edit",
         {{"path", f.root / "v1/Journal.md"}, {"new_content", "x"}},
         notInVault + f.root / "v1/Journal.md" + notePaths},
        // Standardised first: the path named is in V2, which is not open.
        {"apply_edit",
         {{"path", v1 + "/../V2/Work.md"}, {"new_content", "x"}},
         notInVault + f.root / "V2/Work.md" + notePaths},
        // A symbolic link inside the vault does not lead out of it, nor does ".." from a path relative to it.
        {"delete_note", {{"path", v1 + "/outside/hosts"}}, notInVault + v1 + "/outside/hosts" + notePaths},
        {"delete_note", {{"path", "outside/hosts"}}, notInVault + "outside/hosts" + notePaths},
        {"apply_edit", {{"path", "../V2/Work.md"}, {"new_content", "x"}}, notInVault + "../V2/Work.md" + notePaths},
        {"create_note",
         {{"path", v1 + "/outside/new.md"}, {"content", "x"}},
         notInVault + v1 + "/outside/new.md" + newNotePaths},
        {"apply_edit",
         {{"path", v1 + "/new.md"}, {"new_content", "x"}},
         "Error: file does not exist (use create_note for new files): " + v1 + "/new.md"},
        {"apply_edit",
         {{"path", v1 + "/Folder"}, {"new_content", "x"}},
         "Error: file does not exist (use create_note for new files): " + v1 + "/Folder"},
        {"delete_note", {{"path", v1 + "/gone.md"}}, "Error: file does not exist: " + v1 + "/gone.md"},
        {"delete_note", {{"path", v1}}, "Error: file does not exist: " + v1},
        {"create_note",
         {{"path", v1 + "/Journal.md"}, {"content", ""}},
         "Error: file already exists (use apply_edit instead): " + v1 + "/Journal.md"},
        {"create_note",
         {{"path", v1}, {"content", "x"}},
         "Error: file already exists (use apply_edit instead): " + v1},
        {"create_note",
         {{"path", v1 + "/dangling.md"}, {"content", "x"}},
         "Error: file already exists (use apply_edit instead): " + v1 + "/dangling.md"},
    };
    for (const auto& c : cases) {
        const auto reply = callTool(*p, c.tool, c.arguments);
        EXPECT_EQ(reply.text, c.text) << c.tool << " " << c.arguments;
        EXPECT_EQ(reply.isError, true) << c.tool << " " << c.arguments;
    }
    // Checked once for the whole table, since no row of it may have queued anything.
    EXPECT_TRUE(rows().empty());
}

TEST_F(ProposalTools, CreateAndDeleteQueueTheirKindsWithExpandedPaths) {
    const std::string notes = f.home.path() + "/N";
    fs::create_directories(notes);
    // The byte E9 is é in Latin-1; in UTF-8 it would have to be followed by continuation bytes,
    // and a line feed is none.
    f.root.write("V1/latin1.md", "caf\xE9\n");
    // Written before the session starts, so that the server opens both vaults. The fixture has not
    // indexed the folder N, so the database read further down is one the server has set up itself.
    f.writeVaultList(Json{{"vaults", {notes, f.v1()}}}.dump());
    auto p = f.startSession();

    auto reply = callTool(*p, "create_note", Json{{"path", "~/N/new.md"}, {"content", ""}});
    EXPECT_EQ(reply.isError, std::nullopt);
    EXPECT_TRUE(
        std::regex_match(reply.text, std::regex("Create proposal queued \\(id: " + kId +
                                                "\\)\\.\n\nThe user must open Ombrel and accept before the "
                                                "file is created\\. Ombrel never auto-creates files from "
                                                "external agents\\.\n\nPath: [\\s\\S]*")))
        << reply.text;
    // The pattern above leaves the path open, and this comparison settles it as plain text: the
    // tilde must be expanded in both the path and the vault shown.
    EXPECT_TRUE(reply.text.ends_with("Path: " + notes + "/new.md\nVault: " + notes)) << reply.text;

    // ".." that stays inside the vault is accepted, and the path standardised before it is stored.
    const std::string dotted = f.v1() + "/Projects/../Journal.md";
    const std::string standardised = f.v1() + "/Journal.md";
    reply = callTool(*p, "delete_note", Json{{"path", dotted}});
    EXPECT_TRUE(
        std::regex_match(reply.text, std::regex("Delete proposal queued \\(id: " + kId +
                                                "\\)\\.\n\nThe user must open Ombrel and accept before the "
                                                "file is removed\\. Ombrel never auto-deletes files from "
                                                "external agents\\.\n\nPath: " +
                                                escaped(standardised) + "\nVault: " + escaped(f.v1()))))
        << reply.text;
    // A note that is not UTF-8 text has no old text a review could show: nothing is queued for it.
    for (const char* tool : {"apply_edit", "delete_note"}) {
        // delete_note gets a new_content it has no use for, which lets one argument object serve
        // both tools; the extra key does not change the error.
        const auto refused = callTool(*p, tool, Json{{"path", f.v1() + "/latin1.md"}, {"new_content", ""}});
        EXPECT_EQ(refused.text, "Error: the note is not UTF-8 text: " + f.v1() + "/latin1.md") << tool;
        EXPECT_EQ(refused.isError, true) << tool;
    }

    const auto created = proposals(notes, f.dataFolder() + "/indexes");
    // A creation has no old text, and its empty new text is stored as "" and not as NULL. The
    // deletion below is the reverse: old text from the file, new text NULL. Code that reads the
    // queue can rely on that difference.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].kind, "create");
    EXPECT_EQ(created[0].path, notes + "/new.md");
    EXPECT_EQ(created[0].oldContent, std::nullopt);
    EXPECT_EQ(created[0].newContent, "");
    const auto stored = rows();
    // One row only: neither refusal of latin1.md left anything behind.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].kind, "delete");
    EXPECT_EQ(stored[0].path, standardised);
    EXPECT_EQ(stored[0].oldContent, readAll(f.v1() + "/Journal.md"));
    EXPECT_EQ(stored[0].newContent, std::nullopt);
}

// A stored path was the path as written: "V1/sub/../a.md", "V1/../V2/a.md" with V2 another vault, names holding
// a line break or a right-to-left override, names no file system takes, and places inside .git that git runs
// later. Now standardised, then judged. A note named by its path in its vault, as search_notes shows it with one
// vault open and get_backlinks always, is named by its absolute path in the first vault that holds such a note.
TEST_F(ProposalTools, PathsAreStandardisedAndHiddenCharactersOverlongNamesOrGitAreRefused) {
    fs::create_directories(f.v1() + "/.git/hooks");
    f.root.write("V1/.git/hooks/pre-commit", "#!/bin/sh\n");
    // Gives the .git folder a second path without ".git" in it. A check of the path's text alone
    // would let hooks/pre-commit through, so the link has to be resolved before the path is
    // judged.
    fs::create_directory_symlink(f.v1() + "/.git/hooks", f.v1() + "/hooks");
    // With V2 open as well, V1/../V2/Work.md is accepted and goes to V2, whereas in the test of
    // bad paths the same request is refused.
    f.writeVaultList(Json{{"vaults", {f.v1(), f.v2()}}}.dump());
    auto p = f.startSession();
    const std::string v1 = f.v1(), v2 = f.v2();
    const std::string git = "Error: path is inside a .git folder, where a change could make git run code: ";
    // The name is 5,003 bytes long with its extension, far over the 255 allowed for one name.
    const std::string longName = v1 + "/" + std::string(5000, 'n') + ".md";
    const struct {
        const char* tool;
        Json arguments;
        std::string text;  // the whole error, or what the queued reply ends with
    } cases[] = {
        {"create_note", {{"path", v1 + "/Projects/../a.md"}, {"content", "x"}}, "Path: " + v1 + "/a.md\nVault: " + v1},
        {"apply_edit", {{"path", v1 + "/../V2/Work.md"}, {"new_content", "x"}}, "Path: " + v2 + "/Work.md\nVault: " + v2},
        {"create_note",
         {{"path", v1 + "/a\nb.md"}, {"content", "x"}},
         "Error: a file or folder name in the path holds a control character (U+000A): " + v1 + "/a\\u000Ab.md"},
        {"create_note",
         {{"path", v1 + "/x\u202Egnp.md"}, {"content", "x"}},
         "Error: a file or folder name in the path holds a format character (U+202E): " + v1 + "/x\\u202Egnp.md"},
        {"create_note",
         {{"path", longName}, {"content", "x"}},
         "Error: a file or folder name in the path is longer than the file system allows (255 bytes): " + longName},
        {"apply_edit", {{"path", v1 + "/.git/hooks/pre-commit"}, {"new_content", "x"}}, git + v1 + "/.git/hooks/pre-commit"},
        {"delete_note", {{"path", v1 + "/hooks/pre-commit"}}, git + v1 + "/hooks/pre-commit"},
        {"create_note", {{"path", v1 + "/Projects/.git/config"}, {"content", "x"}}, git + v1 + "/Projects/.git/config"},
        {"apply_edit", {{"path", "Projects/Plan.md"}, {"new_content", "x"}}, "Path: " + v1 + "/Projects/Plan.md\nVault: " + v1},
        {"delete_note", {{"path", "Projects/../Journal.md"}}, "Path: " + v1 + "/Journal.md\nVault: " + v1},
        {"delete_note", {{"path", "Work.md"}}, "Path: " + v2 + "/Work.md\nVault: " + v2},
        {"delete_note", {{"path", "hooks/pre-commit"}}, git + v1 + "/hooks/pre-commit"},
    };
    for (const auto& c : cases) {
        const auto reply = callTool(*p, c.tool, c.arguments);
        const bool refused = c.text.starts_with("Error: ");
        if (refused) EXPECT_EQ(reply.text, c.text) << c.arguments;
        else EXPECT_TRUE(reply.text.ends_with(c.text)) << reply.text;
        // Success leaves isError out altogether; a reply with isError set to false would fail
        // here.
        EXPECT_EQ(reply.isError, refused ? std::optional(true) : std::nullopt) << c.arguments;
    }
    const auto pathsOf = [](const std::vector<Row>& stored) {
        std::vector<std::string> paths;
        for (const Row& row : stored) paths.push_back(row.kind + " " + row.path);
        return paths;
    };
    // Each vault has its own queue: V1 has three proposals and V2 two, each under the vault that
    // holds the note, and the refused calls appear in neither.
    EXPECT_EQ(pathsOf(rows()), (std::vector<std::string>{"create " + v1 + "/a.md", "edit " + v1 + "/Projects/Plan.md",
                                                         "delete " + v1 + "/Journal.md"}));
    EXPECT_EQ(pathsOf(proposals(v2, f.dataFolder() + "/indexes")),
              (std::vector<std::string>{"edit " + v2 + "/Work.md", "delete " + v2 + "/Work.md"}));
    EXPECT_EQ(readAll(f.v1() + "/.git/hooks/pre-commit"), "#!/bin/sh\n");
}

// A suite of its own, since GoogleTest does not let TEST and TEST_F share one suite name. "~" and
// "~/" follow the private HOME, while "~root" is looked up among the system's accounts; the row
// expects /root as that account's home. A name without an account stays as written, and so does a
// tilde that is not the first character.
TEST(ProposalTilde, ExpandsOnlyALeadingTilde) {
    ScopedHome home;
    const std::pair<std::string, std::string> cases[] = {
        {"~", home.path()},     {"~/a/b.md", home.path() + "/a/b.md"},
        {"~root/x", "/root/x"}, {"~no-such-user-here/x", "~no-such-user-here/x"},
        {"a/~/b", "a/~/b"},     {"/abs/~x", "/abs/~x"},
    };
    // The qualifier picks the class under test, as the fixture above has the same name.
    for (const auto& [path, expanded] : cases)
        EXPECT_EQ(mcp::ProposalTools::expandingTilde(path), expanded) << path;
}

// The app may hold the database's write lock while it indexes; a proposal waits for it instead of failing.
TEST_F(ProposalTools, WaitsForAnotherConnectionsWriteLock) {
    // The session is started before the lock is taken, so only the proposal itself meets the lock.
    auto p = f.startSession();
    db::Connection app(VaultIndex::databasePath(f.v1(), f.dataFolder() + "/indexes"));
    // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take it only at the first
    // write, and nothing is written here.
    app.execute("BEGIN IMMEDIATE");
    // Sent without waiting for the reply, because this same thread must release the lock before a
    // reply can come.
    p->send(toolCallMessage(11, "apply_edit", Json{{"path", f.v1() + "/Journal.md"}, {"new_content", "x"}})
                .dump());
    // Held for a second: no answer comes while the lock is held.
    EXPECT_EQ(p->readLine(1s), std::nullopt);
    // Nothing was changed, so the commit serves only to release the lock.
    app.execute("COMMIT");
    const auto line = p->readLine(10s);
    ASSERT_TRUE(line);
    const auto reply = toolReplyOf(Json::parse(*line));
    EXPECT_EQ(reply.isError, std::nullopt) << reply.text;
    EXPECT_TRUE(reply.text.starts_with("Edit proposal queued (id: "));
    // Exactly one row: waiting for the lock must not lead to a second insert.
    EXPECT_EQ(rows().size(), 1u);
}

// The lock is held for the whole call, so the reply can come only once the server gives up
// waiting. It must then be an ordinary error reply with the database's own message, and not
// silence or a lost session.
TEST_F(ProposalTools, ALockHeldTooLongFailsTheInsertWithTheDatabasesReason) {
    auto p = f.startSession();
    db::Connection app(VaultIndex::databasePath(f.v1(), f.dataFolder() + "/indexes"));
    app.execute("BEGIN IMMEDIATE");
    const auto reply =
        callTool(*p, "apply_edit", Json{{"path", f.v1() + "/Journal.md"}, {"new_content", "x"}});
    // Released before rows() looks at the queue, which must be empty: the failed insert is
    // reported and not kept for later.
    app.execute("ROLLBACK");
    EXPECT_EQ(reply.isError, true);
    EXPECT_EQ(reply.text, "Error inserting proposal: database is locked");
    EXPECT_TRUE(rows().empty());
}
