/*
 * Drives McpServer one line at a time through handleLine, with no process or pipe, and checks the
 * JSON-RPC answers. echoServer supplies handlers that succeed, throw or return bad text, and
 * answer parses the reply where only parts of it matter; the tests of exact output compare the raw
 * string instead. Together they fix the version handshake, the hook before initialize, which
 * messages get no answer, the error codes, and the nesting limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp-helper/McpServer.h"

using namespace ombrel::mcp;

namespace {

// The handlers cover the ways a method can end: a result, an RpcError that carries its own code,
// another exception that the server must turn into an internal error, and a result whose text is
// not valid UTF-8. The methods ping and initialize are not registered here, since the server
// answers them itself.
McpServer echoServer() {
    McpServer server("parvane", "1.0.0", {{"tools", {{"listChanged", false}}}});
    server.setHandler("echo", [](const Json& params) { return toResult(params); });
    server.setHandler("fail/params", [](const Json&) -> JsonText { throw RpcError::invalidParams("bad"); });
    server.setHandler("fail/other", [](const Json&) -> JsonText { throw std::runtime_error("boom"); });
    server.setHandler("bad/utf8", [](const Json&) { return toResult(Json{{"name", "a\xff"}}); });
    return server;
}

// No response becomes a null Json, which keeps "nothing was sent" apart from an empty object or
// array.
Json answer(const McpServer& server, const std::string& line) {
    auto response = server.handleLine(line);
    return response ? Json::parse(*response) : Json();
}

}  // namespace

// A supported version is given back unchanged. An unknown, malformed, non-string or absent one is
// no error: the server offers 2025-11-25, the newest of the four, and leaves it to the client to
// accept or hang up.
TEST(McpServer, NegotiatesTheProtocolVersion) {
    struct {
        Json params;
        const char* version;
    } cases[] = {
        {{{"protocolVersion", "2025-11-25"}}, "2025-11-25"}, {{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
        {{{"protocolVersion", "2025-03-26"}}, "2025-03-26"}, {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
        {{{"protocolVersion", "2099-01-01"}}, "2025-11-25"}, {{{"protocolVersion", "1.0.0"}}, "2025-11-25"},
        {{{"protocolVersion", 20250618}}, "2025-11-25"},     {Json::object(), "2025-11-25"},
    };
    auto server = echoServer();
    for (const auto& c : cases) {
        Json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", c.params}};
        Json result = answer(server, request.dump())["result"];
        EXPECT_EQ(result["protocolVersion"], c.version) << c.params.dump();
        EXPECT_EQ(result["serverInfo"], (Json{{"name", "parvane"}, {"version", "1.0.0"}}));
    }
}

// What the server's start-up lets the handshake wait for runs before the answer to initialize, and before nothing
// else.
TEST(McpServer, TheWaitBeforeInitializeComesBeforeItsAnswerOnly) {
    auto server = echoServer();
    std::vector<std::string> seen;
    int waits = 0;
    // Replaces the echo handler from echoServer with one that records its call. Both lambdas hold
    // references to the locals above, so those must outlive each handleLine call.
    server.setHandler("echo", [&](const Json& params) {
        seen.push_back("echo");
        return toResult(params);
    });
    server.setBeforeInitialize([&] {
        ++waits;
        seen.push_back("wait");
    });
    EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["result"], Json::object());
    EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":2,"method":"echo"})")["result"], Json::object());
    // Neither a built-in method nor a registered handler may set off the wait.
    EXPECT_EQ(waits, 0);
    const Json initialized = answer(server, R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})");
    EXPECT_EQ(initialized["result"]["serverInfo"]["name"], "parvane");
    EXPECT_EQ(waits, 1);
    // The ping leaves no entry because nothing records it; the single "wait" after "echo" shows
    // that the hook ran once, and only at initialize.
    EXPECT_EQ(seen, (std::vector<std::string>{"echo", "wait"}));
}

// A message without an id is a notification and gets no answer, even when its method has a
// handler; a message with a result and no method is ignored too. A batch is answered by an array
// of its requests' answers only, and a batch of notifications gives nothing, not "[]". Ids come
// back exactly: 18446744073709551615 is the largest unsigned 64-bit value and would change if it
// passed through a double. A byte that is not UTF-8 leaves as U+FFFD, so the output stays valid
// JSON.
TEST(McpServer, AnswersEachKindOfMessage) {
    struct {
        const char* line;
        const char* response;  // "" for no response at all
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":"p1","method":"ping"})", R"({"jsonrpc":"2.0","id":"p1","result":{}})"},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":-3,"method":"echo","params":{"a":[1]}})",
         R"({"jsonrpc":"2.0","id":-3,"result":{"a":[1]}})"},
        {R"({"jsonrpc":"2.0","id":4,"method":"echo"})", R"({"jsonrpc":"2.0","id":4,"result":{}})"},
        // Keys keep their order; a key given twice keeps its first place with its last value.
        {R"({"jsonrpc":"2.0","id":4,"method":"echo","params":{"b":1,"a":{"y":1,"x":2},"b":3}})",
         R"({"jsonrpc":"2.0","id":4,"result":{"b":3,"a":{"y":1,"x":2}}})"},
        {R"({"jsonrpc":"2.0","id":4,"id":5,"method":"ping"})", R"({"jsonrpc":"2.0","id":5,"result":{}})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","method":"echo"})", ""},
        {R"({"jsonrpc":"2.0","id":9,"result":{}})", ""},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])",
         R"([{"jsonrpc":"2.0","id":1,"result":{}}])"},
        {R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])", ""},
        {R"({"jsonrpc":"2.0","id":5,"method":"bad/utf8"})", "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"name\":\"a\xEF\xBF\xBD\"}}"},
    };
    auto server = echoServer();
    for (const auto& c : cases) EXPECT_EQ(server.handleLine(c.line).value_or(""), c.response) << c.line;
}

// The id is repeated whenever it could be read as a string or an integer, and is null otherwise,
// as for a null or fractional id. Params of 5 make the message itself invalid (-32600), while an
// array is a legal JSON-RPC form that this server does not take (-32602).
TEST(McpServer, ErrorsCarryCodeMessageAndDetail) {
    struct {
        const char* line;
        Json id;
        int code;
        const char* message;  // the whole message, or its kind when the detail is ours to choose
    } cases[] = {
        {"{not json", nullptr, -32700, nullptr},
        {"[1e400]", nullptr, -32700, nullptr},
        {"42", nullptr, -32600, nullptr},
        {"[]", nullptr, -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", nullptr, -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", nullptr, -32600, nullptr},
        {R"({"jsonrpc":"1.0","id":2,"method":"ping"})", 2, -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":2,"method":7})", 2, -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":5})", 3, -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":3,"method":"echo","params":[1]})", 3, -32602, nullptr},
        {R"({"jsonrpc":"2.0","id":7,"method":"resources/templates/list"})", 7, -32601,
         "Method not found: Unknown method: resources/templates/list"},
        {R"({"jsonrpc":"2.0","id":8,"method":"fail/params"})", 8, -32602, "Invalid params: bad"},
        {R"({"jsonrpc":"2.0","id":"x","method":"fail/other"})", "x", -32603, "Internal error: boom"},
    };
    auto server = echoServer();
    for (const auto& c : cases) {
        Json response = answer(server, c.line);
        ASSERT_TRUE(response.is_object()) << c.line;
        EXPECT_EQ(response["jsonrpc"], "2.0");
        EXPECT_EQ(response["id"], c.id) << c.line;
        EXPECT_EQ(response["error"]["code"], c.code) << c.line;
        std::string message = response["error"]["message"];
        if (c.message) EXPECT_EQ(message, c.message);
        std::string detail = response["error"]["data"]["detail"];
        // The detail must be the tail of the message: "Invalid params: bad" goes with the detail
        // "bad". This also checks the rows that leave the message open.
        EXPECT_TRUE(message.ends_with(": " + detail)) << message;
    }
    // A batch answers each of its requests, invalid elements included, in order.
    Json batch = answer(server, R"([1,{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","id":3,"method":"nope"}])");
    // Fatal, because the lines below index the array by position.
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0]["error"]["code"], -32600);
    EXPECT_EQ(batch[1]["result"], Json::object());
    EXPECT_EQ(batch[2]["error"]["code"], -32601);
}

// Params nested 100,000 deep crashed the server (10,000 under a sanitizer): nesting past the limit is refused
// while the line is read, answered as a parse error under the request's id wherever the id stands.
TEST(McpServer, RefusesNestingDeeperThanTheLimit) {
    // The innermost empty array counts as a level, so nested(2) is "[[]]" and has depth 2.
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    const std::string tooDeep =
        R"({"code":-32700,"message":"Parse error: JSON nested deeper than 128 levels","data":{"detail":"JSON nested deeper than 128 levels"}})";
    // The limit falls between two rows: 126 arrays inside the message and its params make 128
    // levels and are echoed, while 127 make 129 and are refused. In the refused row the id comes
    // after the deep value, so reading has to go on past the limit to find it.
    const struct {
        std::string line;
        std::string response;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":{"a":)" + nested(100000) + "}}",
         R"({"jsonrpc":"2.0","id":5,"error":)" + tooDeep + "}"},
        {R"({"jsonrpc":"2.0","method":"echo","params":{"a":)" + nested(127) + R"(},"id":"x"})",
         R"({"jsonrpc":"2.0","id":"x","error":)" + tooDeep + "}"},
        // Two levels for the message and its params leave 126 for the value.
        {R"({"jsonrpc":"2.0","id":6,"method":"echo","params":{"a":)" + nested(126) + "}}",
         R"({"jsonrpc":"2.0","id":6,"result":{"a":)" + nested(126) + "}}"},
        // An id that is no id, or a batch, has none to answer under.
        {R"({"jsonrpc":"2.0","id":{"b":1},"method":"echo","params":{"a":)" + nested(200) + "}}",
         R"({"jsonrpc":"2.0","id":null,"error":)" + tooDeep + "}"},
        {R"([{"jsonrpc":"2.0","id":7,"method":"echo","params":{"a":)" + nested(200) + "}}]",
         R"({"jsonrpc":"2.0","id":null,"error":)" + tooDeep + "}"},
        // A line that is too deep and also broken is still too deep; the id read before the break stands.
        {R"({"jsonrpc":"2.0","id":8,"params":)" + nested(300).substr(0, 300), R"({"jsonrpc":"2.0","id":8,"error":)" + tooDeep + "}"},
    };
    auto server = echoServer();
    // The exact text is compared, and a failure prints just the first 80 characters, since the
    // longest line exceeds 200,000.
    for (const auto& c : cases) EXPECT_EQ(server.handleLine(c.line).value_or(""), c.response) << c.line.substr(0, 80);
}
