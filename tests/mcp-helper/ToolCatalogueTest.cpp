// The tool catalogue and dispatch as a host sees them, and the argument readers every tool shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mcp-helper/ToolArguments.h"
#include "tests/mcp-helper/ToolCalls.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Null params leave the member out of the message altogether. An error response has no "result",
// so at() throws and the calling test fails.
Json listTools(HelperProcess& p, const Json& params = nullptr) {
    Json message = {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/list"}};
    if (!params.is_null()) message["params"] = params;
    return p.request(message).at("result");
}

}  // namespace

// Two vaults are listed so that the search description has a count above one and a joined list of
// paths to check.
TEST(ToolCatalogue, ListsTheSevenToolsInOrderWithExactlyTheirThreeMembers) {
    HelperFixture f;
    f.writeVaultList(Json{{"vaults", {f.v1(), f.v2()}}}.dump());
    auto p = f.startSession();
    const Json list = listTools(*p);
    ASSERT_EQ(list.size(), 1u) << "no nextCursor";
    const Json& tools = list.at("tools");

    struct Expected {
        const char* name;
        Json required;  // null: no "required" member
        // Both lengths pin the wording without repeating it here. Bytes exceed characters by the
        // UTF-8 continuation bytes: 523 - 521 = 2 for get_backlinks, as one three-byte character
        // would give. Zero skips the check for search_notes, whose description contains the vault
        // paths and is measured after the loop.
        std::size_t characters, bytes;
    } expected[] = {
        {"search_notes", {"query"}, 0, 0},
        {"get_backlinks", {"note_path"}, 521, 523},
        {"get_tags", nullptr, 440, 444},
        {"apply_edit", {"path", "new_content"}, 558, 560},
        {"create_note", {"path", "content"}, 596, 600},
        {"delete_note", {"path"}, 312, 314},
        {"fetch_url", {"url"}, 545, 549},
    };
    // An assertion that stops the test, since the loop indexes expected by the position of each
    // tool and a longer catalogue would run past its end.
    ASSERT_EQ(tools.size(), std::size(expected));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const Json& tool = tools[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(tool.at("name"), e.name);
        EXPECT_EQ(tool.size(), 3u);
        EXPECT_TRUE(tool.contains("description") && tool.contains("inputSchema"));
        const Json& schema = tool.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object");
        // The member has to be absent when nothing is required; an empty array would fail here.
        if (e.required.is_null()) {
            EXPECT_FALSE(schema.contains("required"));
        } else {
            EXPECT_EQ(schema.at("required"), e.required);
        }
        // The size of 2 leaves room for the description and one other member, so a property that
        // gains a default or an enum fails here.
        for (const auto& [key, property] : schema.at("properties").items()) {
            EXPECT_EQ(property.size(), 2u) << key;
            EXPECT_TRUE(property.at("description").is_string()) << key;
        }
        const auto description = tool.at("description").get<std::string>();
        EXPECT_EQ(description.find("\xE2\x8C\x98"), std::string::npos) << "no command-key symbols on Linux";
        EXPECT_EQ(description.find("macOS"), std::string::npos);
        EXPECT_TRUE(description.starts_with("WHEN TO USE: "));
        if (e.characters) {
            EXPECT_EQ(scalarCount(description), e.characters);
            EXPECT_EQ(description.size(), e.bytes);
        }
    }

    // The paths appear in the order of the vault list, joined by a comma and a space.
    const std::string paths = f.v1() + ", " + f.v2();
    const auto search = tools[0].at("description").get<std::string>();
    EXPECT_NE(search.find("2 vault(s): " + paths + ". Catches paraphrases"), std::string::npos);
    // The length is a sum because the paths differ with the place of the fixture's folders; only
    // the remaining text has a fixed length.
    EXPECT_EQ(scalarCount(search), 712 + 1 + scalarCount(paths));
    EXPECT_TRUE(search.ends_with(R"({"query": "what should I work on next", "limit": 5})"));
    // Comparing parsed JSON makes the layout of this literal irrelevant, while an added, missing
    // or reworded member still fails.
    EXPECT_EQ(tools[0].at("inputSchema"), Json::parse(R"json({"type":"object","properties":{
        "query":{"type":"string","description":"Search query. Supports quoted phrases for exact match."},
        "limit":{"type":"integer","description":"Max results to return (default 20)"}},"required":["query"]})json"));
    EXPECT_EQ(tools[2].at("inputSchema"),
              Json::parse(R"({"type":"object","properties":{"tag":{"type":"string",
        "description":"Specific tag to look up (without # prefix). Omit to list all tags."}}})"));
    const auto apply = tools[3].at("description").get<std::string>();
    EXPECT_NE(apply.find("accepts (Ctrl+Return) or rejects (Ctrl+Backspace)"), std::string::npos);
    const auto fetch = tools[6].at("description").get<std::string>();
    EXPECT_TRUE(fetch.ends_with("\n\nEXAMPLE INPUTS: {\"url\": \"https://en.wikipedia.org/wiki/Thorium\"}"));

    // Built anew each time, the same each time; a cursor changes nothing.
    EXPECT_EQ(listTools(*p), list);
    EXPECT_EQ(listTools(*p, {{"cursor", "20"}}), list);
}

// Two kinds of failure are kept apart: a call that decodes but cannot be carried out gives a
// normal result with isError true, and params that do not decode give a JSON-RPC error.
TEST(ToolCatalogue, DispatchMatchesNamesExactlyAndNeverFailsTheProtocol) {
    HelperFixture f;
    auto p = f.startSession();
    // Near misses of a real name: another case, a trailing space, nothing at all, a protocol
    // method, and a non-ASCII name that has to come back byte for byte.
    for (std::string name : {"Search_notes", "search_notes ", "", "tools/list", "caf\xC3\xA9"}) {
        const auto reply = callTool(*p, name, Json::object());
        EXPECT_EQ(reply.text, "Unknown tool: " + name);
        EXPECT_EQ(reply.isError, true) << "a call that did nothing is a failure";
    }
    // Absent and empty arguments are the same call.
    const auto absent = callTool(*p, "search_notes", std::nullopt);
    EXPECT_EQ(absent.text, "Error: 'query' parameter is required");
    EXPECT_EQ(absent.isError, true);
    // An empty string, a null and a key in the wrong case all count as no query, so each must give
    // the same text as the call without arguments.
    for (const Json& arguments :
         {Json::object(), Json{{"query", ""}}, Json{{"query", nullptr}}, Json{{"Query", "thorium"}}}) {
        const auto reply = callTool(*p, "search_notes", arguments);
        EXPECT_EQ(reply.text, absent.text) << arguments;
        EXPECT_EQ(reply.isError, true);
    }
    // A query of another kind is there, but unusable: the reply says what it must be.
    for (const Json& query : {Json(5), Json(true), Json::array({"thorium"}), Json{{"text", "thorium"}}}) {
        const auto reply = callTool(*p, "search_notes", Json{{"query", query}});
        EXPECT_EQ(reply.text, "Error: 'query' must be a string") << query;
        EXPECT_EQ(reply.isError, true);
    }
    // Unknown keys are ignored.
    EXPECT_EQ(callTool(*p, "search_notes", Json{{"query", "thorium"}, {"extra", 1}}).isError, std::nullopt);

    // Params that cannot be decoded never reach a tool.
    for (const Json& params : {Json{{"name", "search_notes"}, {"arguments", "x"}},
                               Json{{"arguments", Json::object()}}, Json{{"name", 5}}}) {
        // Sent with request() directly because callTool() reads "result", which these responses
        // lack. The three params have arguments that are not an object, no name, and a name that
        // is not a string; -32602 is JSON-RPC's code for invalid params.
        const Json response =
            p->request({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/call"}, {"params", params}});
        EXPECT_EQ(response.at("error").at("code"), -32602) << params;
        EXPECT_FALSE(response.contains("result"));
    }
}

TEST(ToolArguments, ReadsOnlyTheKindTheSchemaNames) {
    const Json arguments = {{"s", "text"}, {"empty", ""}, {"n", 5}, {"b", true}, {"o", Json::object()}};
    const mcp::ToolArguments args(arguments);
    EXPECT_EQ(args.text("s"), "text");
    // text() keeps an empty string as a value, while nonEmptyText() treats it as absent, so a tool
    // that accepts empty content can tell the two apart.
    EXPECT_EQ(args.text("empty"), "");
    EXPECT_EQ(args.nonEmptyText("empty"), std::nullopt);
    // A value of the wrong kind and a missing key look alike through text(); nothing is converted,
    // so 5 does not become "5".
    for (const char* key : {"n", "b", "o", "missing"}) EXPECT_EQ(args.text(key), std::nullopt) << key;
    // Arguments that are not an object read as having no keys instead of throwing.
    const Json notAnObject = Json::array({"s"});
    EXPECT_EQ(mcp::ToolArguments(notAnObject).text("s"), std::nullopt);
}

TEST(ToolArguments, IntegersTruncateAndSaturateWithoutWrapping) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Fractions are cut toward zero, so -2.9 gives -2 where rounding down would give -3.
    // 18446744073709551615 exceeds the signed range and must stop at kMax; a plain cast would wrap
    // it to -1. Infinity and NaN are built from doubles because JSON text cannot express them, and
    // NaN is pinned to kMin. A quoted "10" is not parsed as a number.
    const std::pair<Json, std::optional<std::int64_t>> cases[] = {
        {Json::parse("10"), 10},
        {Json::parse("-3"), -3},
        {Json::parse("2.9"), 2},
        {Json::parse("-2.9"), -2},
        {Json::parse("0.9"), 0},
        {Json::parse("18446744073709551615"), kMax},
        {Json::parse("9223372036854775807"), kMax},
        {Json::parse("-9223372036854775808"), kMin},
        {Json::parse("1e300"), kMax},
        {Json::parse("-1e300"), kMin},
        {Json(std::numeric_limits<double>::infinity()), kMax},
        {Json(std::nan("")), kMin},
        {Json::parse("\"10\""), std::nullopt},
        {Json::parse("true"), std::nullopt},
        {Json::parse("null"), std::nullopt},
        {Json::parse("[1]"), std::nullopt},
        {Json::parse("{}"), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        const Json arguments = {{"limit", value}};
        EXPECT_EQ(mcp::ToolArguments(arguments).integer("limit"), expected) << value;
    }
}
