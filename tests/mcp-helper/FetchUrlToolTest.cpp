// fetch_url through a test build of ParvaneMCP whose page reader is a stub on 127.0.0.1.
#include <gtest/gtest.h>

#include "core/sys/Unicode.h"
#include "tests/mcp-helper/StubReader.h"
#include "tests/mcp-helper/ToolCalls.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

constexpr const char* kInvalid = "Error: 'url' must be a valid http(s) URL";
constexpr const char* kReaderReply = "Title: Example\n\nURL Source: x\n\nMarkdown Content:\nHello";
constexpr const char* kTruncated = "\n\n[Content truncated at 20000 chars.]";

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string headerValue(const std::string& head, const std::string& name) {
    const auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

class FetchUrl : public testing::Test {
  protected:
    HelperFixture f;
};

}  // namespace

TEST_F(FetchUrl, RefusesWhatIsNotAPublicHttpURLWithoutAskingTheReader) {
    StubReader reader(STUB_READER_PORT,
                      [](const std::string&) { return StubReader::reply(200, kReaderReply); });
    auto p = f.startSession();
    const Json cases[] = {
        Json::object(),
        {{"url", 5}},
        {{"url", ""}},
        {{"url", "   "}},
        {{"url", " \n\t"}},
        {{"url", "HTTPS://example.org"}},
        {{"url", "Https://example.org"}},
        {{"url", "ftp://example.org/x"}},
        {{"url", "file:///etc/hosts"}},
        {{"url", "mailto:a@b.c"}},
        {{"url", "example.org"}},
        {{"url", "https://"}},
        {{"url", "https://exa mple.org/"}},
        {{"url", "https://user:secret@example.org/"}},
        {{"url", "https://user@example.org/"}},
        {{"url", "http://localhost:8080/x"}},
        {{"url", "http://LOCALHOST./x"}},
        {{"url", "http://app.localhost/"}},
        {{"url", "http://127.0.0.1/"}},
        {{"url", "http://127.1/"}},
        {{"url", "http://2130706433/"}},
        {{"url", "http://0.0.0.0/"}},
        {{"url", "http://10.1.2.3/"}},
        {{"url", "http://172.16.0.1/"}},
        {{"url", "http://192.168.1.1/"}},
        {{"url", "http://169.254.169.254/latest"}},
        {{"url", "http://[::1]/"}},
        {{"url", "http://[fe80::1]/"}},
        {{"url", "http://[fd00::1]/"}},
        {{"url", "http://[::ffff:127.0.0.1]/"}},
        {{"url", "http://198.18.0.1/"}},
        {{"url", "http://192.0.0.1/"}},
        {{"url", "http://240.0.0.1/"}},
        {{"url", "http://localhost.localdomain/"}},
        {{"url", "http://ip6-localhost/"}},
        {{"url", "https://example.org/" + std::string(4096, 'a')}},
    };
    for (const auto& arguments : cases) {
        const auto reply = callTool(*p, "fetch_url", arguments);
        EXPECT_EQ(reply.text, kInvalid) << arguments;
        EXPECT_EQ(reply.isError, true) << arguments;
    }
    EXPECT_TRUE(reader.requests().empty());
}

TEST_F(FetchUrl, AnswersThePageFromTheReader) {
    StubReader reader(STUB_READER_PORT,
                      [](const std::string&) { return StubReader::reply(200, kReaderReply); });
    auto p = f.startSession();
    for (const char* url :
         {"https://example.org/a", "  https://example.org/a\n", "\u3000https://example.org/a\u2028"}) {
        const auto reply = callTool(*p, "fetch_url", Json{{"url", url}});
        EXPECT_EQ(reply.text, "Fetched: Example\nSource: https://example.org/a\n\nHello") << url;
        EXPECT_EQ(reply.isError, std::nullopt);
    }
    const auto requests = reader.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& head : requests) {
        EXPECT_TRUE(head.starts_with("GET /https://example.org/a HTTP/1.1\r\n")) << head;
        EXPECT_EQ(headerValue(head, "Accept"), "text/markdown");
        EXPECT_EQ(headerValue(head, "User-Agent"), "Ombrel/1.0 (markdown editor; +https://ombrel.app)");
    }
    // Plain http is a valid page address too.
    EXPECT_EQ(callTool(*p, "fetch_url", Json{{"url", "http://example.org/b"}}).isError, std::nullopt);
}

TEST_F(FetchUrl, CapsContentAtTwentyThousandCharacters) {
    std::string body;
    StubReader reader(STUB_READER_PORT, [&](const std::string&) { return StubReader::reply(200, body); });
    auto p = f.startSession();
    const std::string e = "\xC3\xA9";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string header = "Fetched: example.org\nSource: https://example.org/a\n\n";
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"exactly 20000", repeated(e, 20000), header + repeated(e, 20000)},
        {"20001", repeated(e, 20001), header + repeated(e, 20000) + kTruncated},
        {"20001 emoji", repeated(family, 20001), header + repeated(family, 20000) + kTruncated},
        {"ASCII", repeated("x", 100000), header + repeated("x", 20000) + kTruncated},
    };
    for (const auto& c : cases) {
        body = "Markdown Content:\n" + c.content;
        const auto reply = callTool(*p, "fetch_url", Json{{"url", "https://example.org/a"}});
        EXPECT_EQ(reply.text, c.expected) << c.name;
        EXPECT_TRUE(sys::isValidUtf8(reply.text)) << c.name;
    }
}

TEST_F(FetchUrl, FailuresNameTheTrimmedURLAndTheReason) {
    std::string answer = StubReader::reply(404, "missing");
    StubReader reader(STUB_READER_PORT, [&](const std::string&) { return answer; });
    auto p = f.startSession();
    const struct {
        std::string reply;
        std::string reason;
    } cases[] = {
        {StubReader::reply(404, "missing"), "Fetcher returned HTTP 404"},
        {StubReader::reply(500, ""), "Fetcher returned HTTP 500"},
        {StubReader::reply(200, ""), "Fetched content was empty"},
        {StubReader::reply(200, "\xFF\xFE"), "Fetched content was empty"},
    };
    for (const auto& c : cases) {
        answer = c.reply;
        const auto reply = callTool(*p, "fetch_url", Json{{"url", " https://example.org/a "}});
        EXPECT_EQ(reply.text, "Failed to fetch https://example.org/a \xE2\x80\x94 " + c.reason);
        EXPECT_EQ(reply.isError, true);
    }
}

TEST_F(FetchUrl, WithoutAReaderTheFetchFailsAndOtherRequestsAreNotHeldUp) {
    auto p = f.startSession();
    // Nothing listens on the reader's port.
    auto reply = callTool(*p, "fetch_url", Json{{"url", "  https://example.invalid/page\n"}});
    EXPECT_TRUE(
        reply.text.starts_with("Failed to fetch https://example.invalid/page \xE2\x80\x94 Network error: "))
        << reply.text;
    EXPECT_EQ(reply.isError, true);

    // A reader that never answers: a ping sent meanwhile is answered first.
    StubReader silent(STUB_READER_PORT, [](const std::string&) { return std::nullopt; });
    p->send(toolCallMessage(21, "fetch_url", Json{{"url", "https://example.org/slow"}}).dump());
    ASSERT_TRUE(silent.waitForRequests(1, 10s));
    p->send(R"({"jsonrpc":"2.0","id":22,"method":"ping"})");
    auto line = p->readLine(10s);
    ASSERT_TRUE(line);
    EXPECT_EQ(Json::parse(*line), Json::parse(R"({"jsonrpc":"2.0","id":22,"result":{}})"));
    silent.release();
    line = p->readLine(40s);
    ASSERT_TRUE(line);
    const Json response = Json::parse(*line);
    EXPECT_EQ(response.at("id"), 21);
    reply = toolReplyOf(response);
    EXPECT_TRUE(
        reply.text.starts_with("Failed to fetch https://example.org/slow \xE2\x80\x94 Network error: "))
        << reply.text;
}
