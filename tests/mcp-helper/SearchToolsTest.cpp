// search_notes, get_backlinks and get_tags through the real program, over vaults indexed by the indexing
// pass.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/db/Connection.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/VaultIndex.h"
#include "tests/mcp-helper/ToolCalls.h"
#include "tests/support/FetchedPackages.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

std::string zebraBlocks(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        char block[64];
        std::snprintf(block, sizeof block, "\n## n%02d.md\n- Line 1: zebra crossing\n", i);
        text += block;
    }
    return text;
}

const char* kPlanBacklinks =
    "# Backlinks for: Projects/Plan.md\n\n## Linked Mentions (1)\n- Journal.md (line 2)\n\n"
    "## Unlinked Mentions (1)\n- Journal.md (line 1): Met Ana about the plan today.\n";

}  // namespace

TEST(SearchNotes, AnswersKeywordMatchesInTheReplyFormat) {
    HelperFixture f;
    auto p = f.startSession();
    const struct {
        Json arguments;
        std::string text;
    } cases[] = {
        {{{"query", "thorium"}},
         "Found 1 file(s) for \"thorium\" (hybrid keyword + semantic)\n\n## Projects/Plan.md\n- Line 2: Ship "
         "the "
         "thorium report.\n"},
        {{{"query", "nonexistentword"}}, "No results found for: nonexistentword"},
        {{{"query", "   "}}, "No results found for:    "},
        // The query is echoed unchanged, quotes included.
        {{{"query", "\"thorium report\""}},
         "Found 1 file(s) for \"\"thorium report\"\" (hybrid keyword + semantic)\n\n## Projects/Plan.md\n- "
         "Line 2: "
         "Ship the thorium report.\n"},
        // Content matches rank by bm25 relative to the best, and the file-name bonus comes on top.
        {{{"query", "plan"}},
         "Found 2 file(s) for \"plan\" (hybrid keyword + semantic)\n\n## Projects/Plan.md (filename "
         "match)\n- Line 1: "
         "# Plan\n\n## Journal.md\n- Line 1: Met Ana about the plan today.\n"},
    };
    for (const auto& c : cases) {
        const auto reply = callTool(*p, "search_notes", c.arguments);
        EXPECT_EQ(reply.text, c.text) << c.arguments;
        EXPECT_EQ(reply.isError, std::nullopt);
    }
}

// A question whose small words occur in unrelated file names: the note that answers it comes first, and the
// notes found by their names alone follow, by path.
TEST(SearchNotes, TheAnswerRanksAboveNotesFoundByNameAlone) {
    HelperFixture f;
    f.root.write("V4/Keyboard shortcuts.md", "Press Ctrl+S to save.\n");
    f.root.write("V4/Howto index.md", "Guides, by topic.\n");
    f.root.write("V4/Dotfiles.md", "Shell settings.\n");
    f.root.write("V4/Secrets.md", "How do I rotate the key?\nOpen the settings and choose Rotate.\n");
    const std::string v4 = f.root / "V4";
    indexVault(v4, f.dataFolder() + "/indexes");
    f.writeVaultList(Json{{"vaults", {v4}}}.dump());
    auto p = f.startSession();
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "how do i rotate the key"}}).text,
              "Found 4 file(s) for \"how do i rotate the key\" (hybrid keyword + semantic)\n\n## Secrets.md\n- "
              "Line 1: How do I rotate the key?\n\n## Dotfiles.md (filename match)\n- Dotfiles\n\n## Howto "
              "index.md (filename match)\n- Howto index\n\n## Keyboard shortcuts.md (filename match)\n- Keyboard "
              "shortcuts\n");
}

// A query of one word repeated 10,000 times is answered as the word alone; one of more distinct words and
// phrases than the keyword search takes gets an error naming the limit.
TEST(SearchNotes, LongQueriesAreAnsweredOrRefusedByName) {
    HelperFixture f;
    auto p = f.startSession();
    std::string repeated;
    for (int i = 0; i < 10000; ++i) repeated += "thorium ";
    const auto reply = callTool(*p, "search_notes", Json{{"query", repeated}});
    EXPECT_EQ(reply.text, "Found 1 file(s) for \"" + repeated +
                              "\" (hybrid keyword + semantic)\n\n## Projects/Plan.md\n- Line 2: Ship the thorium report.\n");
    std::string distinct;
    for (int i = 0; i < 257; ++i) distinct += "w" + std::to_string(i) + " ";
    const auto refused = callTool(*p, "search_notes", Json{{"query", distinct}});
    EXPECT_EQ(refused.text, "Error: 'query' holds more than 256 distinct words and phrases");
    EXPECT_EQ(refused.isError, std::optional(true));
}

TEST(SearchNotes, LimitIsConvertedCheckedAndCapped) {
    HelperFixture f;
    f.writeVaultList(Json{{"vaults", {f.v3()}}}.dump());
    auto p = f.startSession();
    const std::string header = "Found 25 file(s) for \"zebra\" (hybrid keyword + semantic)";
    const std::string all = header + "\n" + zebraBlocks(1, 25);
    const std::string first20 = header + " (showing first 20)\n" + zebraBlocks(1, 20);
    const std::string first2 = header + " (showing first 2)\n" + zebraBlocks(1, 2);
    const char* kTooSmall = "Error: 'limit' must be greater than 0";
    // A limit that is not read as given is no error: the reply says what was used, and why.
    const std::string defaulted = first20 + "\n\nNote: 'limit' must be a number, so the default 20 was used.";
    const std::string truncated = first2 + "\n\nNote: 'limit' must be a whole number, so 2 was used.";
    const std::string capped = all + "\n\nNote: 'limit' is out of range, so 100 was used.";
    const std::pair<const char*, std::string> cases[] = {
        {"null", defaulted},  // no limit member at all is checked below
        {"\"10\"", defaulted},
        {"true", defaulted},
        {"[]", defaulted},
        {"{}", defaulted},
        {"2.9", truncated},
        {"2.5", truncated},
        {"2", first2},
        {"2.0", first2},
        {"25", all},
        {"500", all},
        {"9223372036854775807", all},
        {"18446744073709551615", capped},
        {"1e30", capped},
        {"1e300", capped},
        {"0", kTooSmall},
        {"-3", kTooSmall},
        {"0.9", kTooSmall},
        {"0.5", kTooSmall},
        {"-1e300", kTooSmall},
        {"-9223372036854775808", kTooSmall},
    };
    for (const auto& [limit, text] : cases) {
        const auto reply =
            callTool(*p, "search_notes", Json{{"query", "zebra"}, {"limit", Json::parse(limit)}});
        EXPECT_EQ(reply.text, text) << limit;
        EXPECT_EQ(reply.isError, text == kTooSmall ? std::optional(true) : std::nullopt) << limit;
    }
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "zebra"}}).text, first20);
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "no such word"}, {"limit", "5"}}).text,
              "No results found for: no such word\n\nNote: 'limit' must be a number, so the default 20 was used.");
    // The query is checked before the limit.
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"limit", 0}}).text, "Error: 'query' parameter is required");
}

TEST(SearchNotes, SeveralVaultsNameTheirRootsAndADuplicatedVaultMerges) {
    HelperFixture f;
    f.root.write("V2/Recipes.md", "pasta\n");
    indexVault(f.v2(), f.dataFolder() + "/indexes");
    f.writeVaultList(Json{{"vaults", {f.v1(), f.v2(), f.v1()}}}.dump());
    auto p = f.startSession();
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "thorium"}}).text,
              "Found 1 file(s) for \"thorium\" (hybrid keyword + semantic)\n\n## " + f.v1() +
                  "/Projects/Plan.md\n- Line 2: Ship the thorium report.\n");
    // A note found by its name alone shows the name, no line and the file-name mark.
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "recipes"}}).text,
              "Found 1 file(s) for \"recipes\" (hybrid keyword + semantic)\n\n## " + f.v2() +
                  "/Recipes.md (filename match)\n- Recipes\n");
    const auto work = callTool(*p, "search_notes", Json{{"query", "todo"}}).text;
    EXPECT_EQ(work, "Found 1 file(s) for \"todo\" (hybrid keyword + semantic)\n\n## " + f.v2() +
                        "/Work.md\n- Line 2: Todo list\n");
}

namespace {

// A vault of two notes with their chunk vectors, indexed where ParvaneMCP of bundle id com.test.parvane looks.
struct EmbeddedVault {
    ScopedHome home;
    TempDir vault;
    EmbeddedVault() {
        vault.write("Reactor.md", "Containment failures in nuclear power plants.\n");
        vault.write("Cooking.md", "How to bake sourdough bread at home.\n");
        VaultIndex index(vault.path(), home.dataRoot() + "/com.test.parvane/indexes");
        index.indexAllFiles(false);
        index.embedMissing();
    }
    std::unique_ptr<HelperProcess> startSession() const {
        auto p = std::make_unique<HelperProcess>(
            std::vector<std::string>{"--bundle-id", "com.test.parvane", "--vault", vault.path()});
        p->request(Json::parse(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":
            "2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"));
        return p;
    }
};

// Whether the process has mapped the linear algebra library the sentence encoder loads with its weights.
bool encoderLoaded(pid_t pid) {
    return readAll("/proc/" + std::to_string(pid) + "/maps").find("libopenblas") != std::string::npos;
}

#define REQUIRE_MODEL() OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the embedding model")

}  // namespace

// With the embedding model present, notes are also found by meaning, and both kinds of evidence add up. The
// search comes at once after initialize, while the server warms the encoder and the vectors: it waits for them.
TEST(SearchNotes, SemanticHitsJoinTheKeywordOnes) {
    REQUIRE_MODEL();
    EmbeddedVault f;
    auto p = f.startSession();
    const auto reply = callTool(*p, "search_notes", Json{{"query", "atomic energy accidents"}});
    // No keyword matches: both notes come from the semantic pass alone, the closer one first, each shown by
    // the text of its best chunk without a line number.
    EXPECT_TRUE(
        reply.text.starts_with("Found 2 file(s) for \"atomic energy accidents\" (hybrid keyword + "
                               "semantic)\n\n## Reactor.md\n- "))
        << reply.text;
    EXPECT_NE(reply.text.find("\n## Cooking.md\n- "), std::string::npos) << reply.text;
    EXPECT_EQ(reply.text.find("Line "), std::string::npos) << reply.text;
    EXPECT_EQ(reply.text.find("(filename match)"), std::string::npos) << reply.text;
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "atomic energy accidents"}}).text, reply.text);
}

TEST(SearchNotes, TheEncoderLoadsAfterInitializeWithoutASearch) {
    REQUIRE_MODEL();
    EmbeddedVault f;
    auto p = f.startSession();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!encoderLoaded(p->pid()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(encoderLoaded(p->pid()));
    // Requests are answered while it loads and after.
    p->send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(p->readLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// A vault that was never embedded has no vector to compare a query with: its searches, the first of a fresh
// server included, never load the encoder (which took a first search 300 ms and more).
TEST(SearchNotes, AKeywordOnlyIndexNeverLoadsTheEncoder) {
    REQUIRE_MODEL();
    HelperFixture f;
    auto p = f.startSession();
    for (const char* query : {"thorium", "what should I work on next"}) {
        const auto reply = callTool(*p, "search_notes", Json{{"query", query}});
        EXPECT_EQ(reply.isError, std::nullopt) << reply.text;
    }
    EXPECT_FALSE(encoderLoaded(p->pid()));
}

TEST(SearchNotes, EndOfInputDuringTheWarmUpStillEndsWithStatusZero) {
    REQUIRE_MODEL();
    EmbeddedVault f;
    for (int round = 0; round < 3; ++round) {
        auto p = f.startSession();
        p->closeInput();
        EXPECT_EQ(p->waitExit(), 0) << p->errorOutput();
    }
}

TEST(GetBacklinks, FindsTheNoteByPathOrLinkAndListsLinksAndMentions) {
    HelperFixture f;
    auto p = f.startSession();
    const char* kNotFound = "\nMake sure the note exists and has been indexed by Ombrel."
                            "\n'note_path' takes a note's name, its path relative to its vault, or its absolute path.";
    const std::string v1 = f.v1();
    const struct {
        Json arguments;
        std::string text;
        std::optional<bool> isError;
    } cases[] = {
        {{{"note_path", "Plan"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", "Plan.md"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", "Projects/Plan.md"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", "projects/plan"}}, kPlanBacklinks, std::nullopt},
        // An absolute path inside the vault, as the tools show a note when several vaults are open.
        {{{"note_path", v1 + "/Projects/Plan.md"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", v1 + "/Journal.md/../Projects/Plan.md"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", v1 + "/Projects/Plan"}}, kPlanBacklinks, std::nullopt},
        {{{"note_path", v1 + "/../V2/Work.md"}}, "Note not found: " + v1 + "/../V2/Work.md" + kNotFound, true},
        {{{"note_path", "/Projects/Plan.md"}}, std::string("Note not found: /Projects/Plan.md") + kNotFound, true},
        {{{"note_path", "Plan.MD"}}, std::string("Note not found: Plan.MD") + kNotFound, true},
        {{{"note_path", " nothing "}}, std::string("Note not found:  nothing ") + kNotFound, true},
        {Json::object(), "Error: 'note_path' parameter is required", true},
        {{{"note_path", ""}}, "Error: 'note_path' parameter is required", true},
        {{{"note_path", nullptr}}, "Error: 'note_path' parameter is required", true},
        {{{"note_path", 3}}, "Error: 'note_path' must be a string", true},
        {{{"note_path", {"Plan"}}}, "Error: 'note_path' must be a string", true},
        {{{"note_path", "a b#c"}},
         "# Backlinks for: Caf\xC3\xA9 notes/a b#c.md\n\n## Linked Mentions (0)\nNo notes link to this file "
         "via "
         "[[wiki-links]].\n\n## Unlinked Mentions (0)\nNo unlinked text mentions found.\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reply = callTool(*p, "get_backlinks", c.arguments);
        EXPECT_EQ(reply.text, c.text) << c.arguments;
        EXPECT_EQ(reply.isError, c.isError) << c.arguments;
    }
}

TEST(GetBacklinks, TheFirstVaultThatFindsTheNoteWins) {
    HelperFixture f;
    // Vault 2 holds "Plan.md" at exactly that path, but vault 1 resolves the text as a link first.
    f.root.write("V2/Plan.md", "Other plan\n");
    indexVault(f.v2(), f.dataFolder() + "/indexes");
    f.writeVaultList(Json{{"vaults", {f.v1(), f.v2()}}}.dump());
    auto p = f.startSession();
    const auto reply = callTool(*p, "get_backlinks", Json{{"note_path", "Plan.md"}});
    EXPECT_EQ(reply.text,
              "# Backlinks for: " + f.v1() +
                  "/Projects/Plan.md\n\n## Linked Mentions (1)\n- Journal.md (line 2)\n\n"
                  "## Unlinked Mentions (1)\n- Journal.md (line 1): Met Ana about the plan today.\n");
    EXPECT_TRUE(callTool(*p, "get_backlinks", Json{{"note_path", "Work"}})
                    .text.starts_with("# Backlinks for: " + f.v2() + "/Work.md\n"));
    // Its absolute path names the note of its own vault.
    EXPECT_TRUE(callTool(*p, "get_backlinks", Json{{"note_path", f.v2() + "/Plan.md"}})
                    .text.starts_with("# Backlinks for: " + f.v2() + "/Plan.md\n"));
}

// Two notes of one name: each gets the links that name it, as a click would follow them ([[Plan]] the shorter
// path, [[Archive/Old/Plan]] the other), whichever the index met first, and in an index whose links an older
// build stored by its own rule (the note indexed first, nothing for a folder), which ParvaneMCP brings up to
// date as it opens it.
TEST(GetBacklinks, TwoNotesOfOneNameEachListTheirOwnLinksWhateverTheOrder) {
    const std::string kNoMentions = "\n## Unlinked Mentions (0)\nNo unlinked text mentions found.\n";
    const std::string kPlan = "# Backlinks for: Plan.md\n\n## Linked Mentions (1)\n- Notes.md (line 1)\n" + kNoMentions;
    const std::string kArchive =
        "# Backlinks for: Archive/Old/Plan.md\n\n## Linked Mentions (1)\n- Notes.md (line 2)\n" + kNoMentions;
    const struct {
        const char* what;
        const char* first;
        const char* second;
        bool storedByAnOlderBuild;
    } cases[] = {
        {"Archive/Old/Plan.md indexed first", "Archive/Old/Plan.md", "Plan.md", false},
        {"Plan.md indexed first", "Plan.md", "Archive/Old/Plan.md", false},
        {"links stored by an older build", "Archive/Old/Plan.md", "Plan.md", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedHome home;
        TempDir vault;
        const std::string indexes = home.dataRoot() + "/com.test.parvane/indexes";
        {
            VaultIndex index(vault.path(), indexes);
            vault.write(c.first, "one\n");
            index.indexAllFiles(false);
            vault.write(c.second, "two\n");
            vault.write("Notes.md", "[[Plan]]\n[[Archive/Old/Plan]]\n");
            index.indexAllFiles(false);
            if (c.storedByAnOlderBuild) {
                db::Connection(index.databaseFile())
                    .executeScript(
                        "UPDATE links SET target_file_id = (SELECT id FROM files WHERE path = "
                        "'Archive/Old/Plan.md') WHERE target_name = 'Plan';\n"
                        "UPDATE links SET target_file_id = NULL WHERE target_name = 'Archive/Old/Plan';\n"
                        "DELETE FROM schema_migrations WHERE identifier = 'v15_link_rule';\n"
                        "DROP INDEX idx_links_target_key;\nDROP INDEX idx_files_path_lower;\n"
                        "CREATE INDEX idx_links_target_name_lower ON links(LOWER(target_name));");
            }
        }
        auto p = std::make_unique<HelperProcess>(
            std::vector<std::string>{"--bundle-id", "com.test.parvane", "--vault", vault.path()});
        EXPECT_EQ(callTool(*p, "get_backlinks", Json{{"note_path", "Plan"}}).text, kPlan);
        EXPECT_EQ(callTool(*p, "get_backlinks", Json{{"note_path", "Archive/Old/Plan.md"}}).text, kArchive);
        EXPECT_EQ(callTool(*p, "get_backlinks", Json{{"note_path", "Archive/Old/Plan"}}).text, kArchive);
    }
}

TEST(GetTags, ListsFilesOfOneTagOrEveryTagWithCounts) {
    HelperFixture f;
    auto p = f.startSession();
    const char* kAll = "## All Tags (2 tag(s))\n- #journal (1 file(s))\n- #work (2 file(s))\n";
    const std::pair<Json, std::string> cases[] = {
        {{{"tag", "WORK"}}, "## Files tagged #WORK (2 file(s))\n- Journal.md\n- Projects/Plan.md\n"},
        {{{"tag", "journal"}}, "## Files tagged #journal (1 file(s))\n- Journal.md\n"},
        {{{"tag", "#work"}}, "No files found with tag ##work"},
        {{{"tag", " work"}}, "No files found with tag # work"},
        {Json::object(), kAll},
        {{{"tag", ""}}, kAll},
        {{{"tag", nullptr}}, kAll},
        // Another kind is no error either, but the reply says why every tag is listed.
        {{{"tag", 5}}, kAll + std::string("\n\nNote: 'tag' must be a string, so all tags are listed.")},
        {{{"tag", {"work"}}}, kAll + std::string("\n\nNote: 'tag' must be a string, so all tags are listed.")},
    };
    for (const auto& [arguments, text] : cases) {
        const auto reply = callTool(*p, "get_tags", arguments);
        EXPECT_EQ(reply.text, text) << arguments;
        EXPECT_EQ(reply.isError, std::nullopt);
    }
    EXPECT_EQ(callTool(*p, "get_tags", std::nullopt).text, kAll);
}

TEST(GetTags, SumsCountsOverVaultsAndSortsByCodePoint) {
    HelperFixture f;
    f.root.write("V2/Year.md", "#a1 #zeta #Ärger\n");
    indexVault(f.v2(), f.dataFolder() + "/indexes");
    TempDir empty;
    f.writeVaultList(Json{{"vaults", {f.v1(), f.v2(), empty.path()}}}.dump());
    auto p = f.startSession();
    EXPECT_EQ(callTool(*p, "get_tags", Json::object()).text,
              "## All Tags (5 tag(s))\n- #a1 (1 file(s))\n- #journal (1 file(s))\n- #work (3 file(s))\n"
              "- #zeta (1 file(s))\n- #\xC3\xA4rger (1 file(s))\n");
    EXPECT_EQ(callTool(*p, "get_tags", Json{{"tag", "work"}}).text,
              "## Files tagged #work (3 file(s))\n- " + f.v1() + "/Journal.md\n- " + f.v1() +
                  "/Projects/Plan.md\n- " + f.v2() + "/Work.md\n");
}

TEST(GetTags, AVaultWithoutTagsSaysSo) {
    HelperFixture f;
    f.writeVaultList(Json{{"vaults", {f.v3()}}}.dump());
    auto p = f.startSession();
    EXPECT_EQ(callTool(*p, "get_tags", Json::object()).text, "No tags found in the vault.");
    EXPECT_EQ(callTool(*p, "get_tags", Json{{"tag", "work"}}).text, "No files found with tag #work");
}
