// The tools as the official MCP TypeScript SDK client sees them: its schema validation accepts the catalogue
// and every reply.
#include <gtest/gtest.h>

#include "tests/mcp-helper/HelperProcess.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// What the official client saw calling `calls` on ParvaneMCP serving the fixture's vault list.
Json clientRun(const HelperFixture& f, const Json& calls) {
    // The whole configuration travels as one shell-quoted JSON argument, and the client starts the
    // server from the command and args given here.
    const Json config = {{"command", PARVANE_MCP_PATH},
                         {"args", {"--bundle-id", f.kBundleId}},
                         {"readUri", ""},
                         {"toolCalls", calls}};
    int status = -1;
    // The cd comes first because client.mjs is named relative to the client's folder; && keeps
    // node from running if that folder cannot be entered.
    const std::string out =
        runCommand("cd " + shellQuote(INTEROP_CLIENT_DIR) + " && " + shellQuote(NODE_EXECUTABLE) +
                       " client.mjs " + shellQuote(config.dump()),
                   &status);
    EXPECT_EQ(status, 0) << out;
    // A failed run yields an empty object, which callers must test for before using it: operator[]
    // on a const Json requires the key to exist.
    return status == 0 ? Json::parse(out) : Json::object();
}

}  // namespace

TEST(SdkToolInterop, ListsTheToolsAndCallsTheReadingOnes) {
    HelperFixture f;
    // Three calls that succeed and one without its query, so the client's validation meets replies
    // both with and without isError. The note is asked for as "Plan", with neither folder nor
    // extension, and the reply names Projects/Plan.md.
    const Json calls = Json::parse(R"([
        {"name": "search_notes", "arguments": {"query": "thorium"}},
        {"name": "get_backlinks", "arguments": {"note_path": "Plan"}},
        {"name": "get_tags", "arguments": {"tag": "WORK"}},
        {"name": "search_notes", "arguments": {}}])");
    const Json seen = clientRun(f, calls);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen["errors"], Json::array());

    std::vector<std::string> names;
    for (const auto& tool : seen["tools"]) names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"search_notes", "get_backlinks", "get_tags", "apply_edit",
                                               "create_note", "delete_note", "fetch_url"}));
    // Builds the content list of a reply: an array holding a single text item.
    const auto text = [](const std::string& t) -> Json {
        return Json::array({{{"type", "text"}, {"text", t}}});
    };
    const Json& results = seen["toolResults"];
    ASSERT_EQ(results.size(), 4u);
    // The whole result is compared, not just its text, so a stray isError or a second content item
    // would fail too.
    EXPECT_EQ(results[0],
              (Json{{"content", text("Found 1 file(s) for \"thorium\" (hybrid keyword + semantic)\n\n"
                                     "## Projects/Plan.md\n- Line 2: Ship the thorium report.\n")}}));
    EXPECT_EQ(results[1]["content"][0]["text"],
              "# Backlinks for: Projects/Plan.md\n\n## Linked Mentions (1)\n- Journal.md (line 2)\n\n"
              "## Unlinked Mentions (1)\n- Journal.md (line 1): Met Ana about the plan today.\n");
    EXPECT_EQ(
        results[2],
        (Json{{"content", text("## Files tagged #WORK (2 file(s))\n- Journal.md\n- Projects/Plan.md\n")}}));
    EXPECT_EQ(results[3],
              (Json{{"content", text("Error: 'query' parameter is required")}, {"isError", true}}));
}

// An agent chains search_notes into the tools that take a note with the path the search listed: relative to its
// vault with one vault open, absolute with two. get_backlinks finds the note, and apply_edit and delete_note queue
// their proposals for it.
TEST(SdkToolInterop, ThePathASearchListedNamesTheNoteInTheToolsThatTakeOne) {
    HelperFixture f;
    // {"pathOf": 0} refers to the path listed by the result of call 0, so the search has to stay
    // first in this list.
    const Json calls = Json::parse(R"([
        {"name": "search_notes", "arguments": {"query": "thorium"}},
        {"name": "get_backlinks", "arguments": {"note_path": {"pathOf": 0}}},
        {"name": "apply_edit", "arguments": {"path": {"pathOf": 0}, "new_content": "x"}},
        {"name": "delete_note", "arguments": {"path": {"pathOf": 0}}}])");
    const std::string plan = f.v1() + "/Projects/Plan.md";
    // The single-vault pass runs first because the second rewrites the vault list and nothing
    // restores it. The second pass must find the same note and mentions again, which holds only if
    // the edit and delete of the first pass were queued and not applied.
    for (const bool twoVaults : {false, true}) {
        SCOPED_TRACE(twoVaults ? "two vaults: an absolute path" : "one vault: a path in the vault");
        if (twoVaults) f.writeVaultList(Json{{"vaults", {f.v1(), f.v2()}}}.dump());
        // The same note is listed as Projects/Plan.md in the first pass and with the folder of V1
        // in front in the second.
        const std::string listed = twoVaults ? plan : "Projects/Plan.md";
        const Json seen = clientRun(f, calls);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen["errors"], Json::array());
        const Json& results = seen["toolResults"];
        ASSERT_EQ(results.size(), 4u);
        const auto text = [&](std::size_t i) { return results[i]["content"][0]["text"].get<std::string>(); };
        EXPECT_TRUE(text(0).starts_with("Found 1 file(s) for \"thorium\" (hybrid keyword + semantic)\n\n## " +
                                        listed + "\n"))
            << text(0);
        EXPECT_EQ(text(1), "# Backlinks for: " + listed +
                               "\n\n## Linked Mentions (1)\n- Journal.md (line 2)\n\n"
                               "## Unlinked Mentions (1)\n- Journal.md (line 1): Met Ana about the plan today.\n");
        // The id is not known beforehand, so only the text around it is compared. The ending shows
        // the absolute path in both passes: with one vault, the relative Projects/Plan.md has been
        // resolved against V1.
        EXPECT_TRUE(text(2).starts_with("Edit proposal queued (id: ")) << text(2);
        EXPECT_TRUE(text(2).ends_with("Path: " + plan + "\nVault: " + f.v1())) << text(2);
        EXPECT_TRUE(text(3).starts_with("Delete proposal queued (id: ")) << text(3);
        EXPECT_TRUE(text(3).ends_with("Path: " + plan + "\nVault: " + f.v1())) << text(3);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(results[i].contains("isError")) << text(i);
    }
}
