// The tools as the official MCP TypeScript SDK client sees them: its schema validation accepts the catalogue
// and every reply.
#include <gtest/gtest.h>

#include "tests/mcp-helper/HelperProcess.h"

using namespace ombrel;
using namespace ombrel::test;

TEST(SdkToolInterop, ListsTheToolsAndCallsTheReadingOnes) {
    HelperFixture f;
    const Json calls = Json::parse(R"([
        {"name": "search_notes", "arguments": {"query": "thorium"}},
        {"name": "get_backlinks", "arguments": {"note_path": "Plan"}},
        {"name": "get_tags", "arguments": {"tag": "WORK"}},
        {"name": "search_notes", "arguments": {}}])");
    const Json config = {{"command", PARVANE_MCP_PATH},
                         {"args", {"--bundle-id", f.kBundleId}},
                         {"readUri", ""},
                         {"toolCalls", calls}};
    int status = -1;
    const std::string out =
        runCommand("cd " + shellQuote(INTEROP_CLIENT_DIR) + " && " + shellQuote(NODE_EXECUTABLE) +
                       " client.mjs " + shellQuote(config.dump()),
                   &status);
    ASSERT_EQ(status, 0) << out;
    const Json seen = Json::parse(out);
    EXPECT_EQ(seen["errors"], Json::array());

    std::vector<std::string> names;
    for (const auto& tool : seen["tools"]) names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"search_notes", "get_backlinks", "get_tags", "apply_edit",
                                               "create_note", "delete_note", "fetch_url"}));
    const auto text = [](const std::string& t) -> Json {
        return Json::array({{{"type", "text"}, {"text", t}}});
    };
    const Json& results = seen["toolResults"];
    ASSERT_EQ(results.size(), 4u);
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
