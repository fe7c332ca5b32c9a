#include "app/agent/KeyValidator.h"
#include "app/agent/LlmErrorText.h"
#include "app/agent/MessagesApiStream.h"
#include "tests/app/agent/ClientFixture.h"

#include <QJsonArray>
#include <QSslSocket>

#include <functional>

namespace ombrel::test {
namespace {

using Ending = FakeReply::Ending;
using Strings = std::vector<std::string>;

TEST(LlmEndpointTest, ProductionIsTheFixedHttpsAddressWithAMinuteOfIdleTime) {
    const LlmEndpoint endpoint = LlmEndpoint::production();
    EXPECT_EQ(endpoint.messagesUrl(), QUrl("https://api.anthropic.com/v1/messages"));
    EXPECT_EQ(endpoint.idleTimeout(), std::chrono::seconds(60));
    // The product talks https; every test talks plain http on loopback.
    EXPECT_TRUE(QSslSocket::supportsSsl());
}

class AnthropicClientTest : public ClientFixture {};

TEST_F(AnthropicClientTest, EncodesTheRequestAsTheApiExpects) {
    const QByteArray searchSchema = R"({"type":"object","properties":{"query":{"type":"string"}}})";
    struct Case {
        const char* name;
        LlmRequest request;
        std::function<void(const QJsonObject& body, const QByteArray& raw)> check;
    };
    LlmRequest twoBlocks = userSays("x");
    twoBlocks.messages = {ChatMessage{Role::User, {ContentBlock::Text{"first"}, ContentBlock::Text{"second"}}}};
    twoBlocks.system = "Be brief.";
    twoBlocks.tools = {ToolDefinition{"search_notes", "Search the notes.", searchSchema}};
    LlmRequest toolTurn = userSays("find thorium");
    toolTurn.system = QString();
    toolTurn.messages += ChatMessage{Role::Assistant, {ContentBlock::Text{"Looking."}, ContentBlock::ToolUse{"toolu_1", "search_notes", "{}"}}};
    toolTurn.messages += ChatMessage{Role::User, {ContentBlock::ToolResult{"toolu_1", "No notes match.", true}}};
    toolTurn.tools = {ToolDefinition{"search_notes", "Search the notes.", searchSchema}};

    const Case cases[] = {
        {"one text block is a string; empty system and no tools are absent", userSays("hi"),
         [](const QJsonObject& body, const QByteArray& raw) {
             EXPECT_EQ(body.value("model").toString(), "claude-sonnet-4-6");
             EXPECT_EQ(body.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}));
             EXPECT_FALSE(body.contains("system"));
             EXPECT_FALSE(body.contains("tools"));
             EXPECT_EQ(body.value("stream"), QJsonValue(true));
             EXPECT_TRUE(raw.contains(R"("max_tokens":1024)")) << raw.toStdString();
             EXPECT_FALSE(raw.contains('\n')) << "compact JSON";
         }},
        {"two text blocks are an array; system sent; schema embedded as an object", twoBlocks,
         [](const QJsonObject& body, const QByteArray&) {
             const QJsonArray content = body.value("messages").toArray().at(0).toObject().value("content").toArray();
             EXPECT_EQ(content, (QJsonArray{QJsonObject{{"type", "text"}, {"text", "first"}},
                                            QJsonObject{{"type", "text"}, {"text", "second"}}}));
             EXPECT_EQ(body.value("system").toString(), "Be brief.");
             const QJsonObject tool = body.value("tools").toArray().at(0).toObject();
             EXPECT_EQ(tool.value("name").toString(), "search_notes");
             EXPECT_EQ(tool.value("description").toString(), "Search the notes.");
             EXPECT_EQ(tool.value("input_schema").toObject().value("type").toString(), "object");
         }},
        {"a tool call without input is re-sent as {}; a result carries id, text and error flag", toolTurn,
         [](const QJsonObject& body, const QByteArray&) {
             EXPECT_FALSE(body.contains("system"));
             const QJsonArray messages = body.value("messages").toArray();
             ASSERT_EQ(messages.size(), 3);
             EXPECT_EQ(messages[1].toObject().value("content").toArray().at(1).toObject(),
                       (QJsonObject{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "search_notes"}, {"input", QJsonObject()}}));
             EXPECT_EQ(messages[2].toObject(),
                       (QJsonObject{{"role", "user"},
                                    {"content", QJsonArray{QJsonObject{{"type", "tool_result"},
                                                                       {"tool_use_id", "toolu_1"},
                                                                       {"content", "No notes match."},
                                                                       {"is_error", true}}}}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(agentModel(), SseScript::text({"ok"}));
        const StreamRecord record = run(c.request);
        EXPECT_EQ(record.chunks, (Strings{"text:ok", "stop:end_turn"}));
        const RecordedRequest request = server.requests().last();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/scenario/v1/messages");
        // Qt adds a few headers of its own; ours must be there with these values.
        server.expectHeader("x-api-key", FakeMessagesServer::kTestKey);
        server.expectHeader("anthropic-version", "2023-06-01");
        server.expectHeader("content-type", "application/json");
        server.expectHeader("accept", "text/event-stream");
        c.check(request.body.object(), request.rawBody);
    }
}

TEST_F(AnthropicClientTest, ABodyThatCannotBeBuiltEndsTheStreamAfterTheCallerConnectedAndSendsNothing) {
    struct Case {
        const char* name;
        QByteArray input;
        QByteArray schema;
    };
    for (const Case& c : {Case{"tool input cut short", R"({"q":)", "{}"}, Case{"tool input a scalar", "42", "{}"},
                          Case{"schema with trailing garbage", "{}", "{} x"}}) {
        SCOPED_TRACE(c.name);
        LlmRequest request = userSays("find");
        request.messages += ChatMessage{Role::Assistant, {ContentBlock::ToolUse{"toolu_1", "search_notes", c.input}}};
        request.messages += ChatMessage{Role::User, {ContentBlock::ToolResult{"toolu_1", "none", false}}};
        request.tools = {ToolDefinition{"search_notes", "Search.", c.schema}};
        QJsonParseError expected;
        QJsonDocument::fromJson(c.input == "{}" ? c.schema : c.input, &expected);

        AnthropicClient with = client();
        std::unique_ptr<LlmStream> stream(with.stream(request));
        StreamRecord record;
        record.attach(stream.get());  // connected after stream() returned: the end must still arrive
        ASSERT_TRUE(record.waitForEnd());
        EXPECT_EQ(record.end->error, LlmError(LlmError::Transport{expected.errorString()}));
        EXPECT_FALSE(expected.errorString().isEmpty());
        EXPECT_TRUE(record.chunks.empty());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// One table over the real client and the fake server: each script, the chunks it gives and how it ends.
TEST_F(AnthropicClientTest, FoldsTheEventStreamIntoChunks) {
    // "Hé", its line split inside the é; "llo<U+2028>☃" with the line separator raw inside the JSON string.
    const QByteArray heData = R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hé"}})";
    const int splitInsideE = static_cast<int>(QByteArray("event: content_block_delta\ndata: ").size() + heData.indexOf("\xC3\xA9") + 1);
    const QByteArray lsData = "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"llo\xE2\x80\xA8\xE2\x98\x83\"}}";
    const QByteArray notUtf8Data = R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a)"
                                   "\x80" "b\xE2\x98" "c\xFF" R"(d"}})";
    LlmStreamEnd cutOff;
    cutOff.cutOff = true;

    struct Case {
        const char* name;
        FakeReply reply;
        Strings chunks;
        LlmStreamEnd end;
        bool clientClosesAfterStop = false;
    };
    const Case cases[] = {
        {"ignored line forms, a split character and a raw line separator",
         SseScript()
             .messageStart()
             .raw("event: ping\n")
             .ping()
             .raw(R"(data:{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"no space"}})" "\n")
             .raw(": comment\n")
             .raw("data: {\"type\":\"content_block_delta\",\n")
             .raw("\n\n")
             .textStart(0)
             .splitNextAt(splitInsideE)
             .eventJson("content_block_delta", heData)
             .eventJson("content_block_delta", lsData)
             .blockStop(0)
             .messageDelta(QStringLiteral("end_turn"))
             .messageStop()
             .reply(),
         {"text:Hé", "text:llo\u2028☃", "stop:end_turn"},
         {}},
        {"CRLF line ends", SseScript().crlf().messageStart().textBlock(0, {"a", "b"}).messageStop().reply(),
         {"text:a", "text:b", "stop:end_turn"},
         {}},
        {"tool blocks stopping out of order; orphan delta; text stop; nothing after message_stop",
         SseScript()
             .messageStart()
             .toolUseStart(1, "toolu_1", "search_notes")
             .toolUseStart(2, "toolu_2", "get_tags")
             .inputDelta(1, R"({"query":)")
             .inputDelta(7, R"({"orphan":1})")
             .textStart(0)
             .textDelta(0, "Checking.")
             .blockStop(0)
             .inputDelta(1, R"("thorium"})")
             .blockStop(2)
             .blockStop(1)
             .messageDelta(std::nullopt)
             .messageDelta(QStringLiteral("tool_use"))
             .messageStop()
             .pause(300)
             .textDelta(0, "after the stop")
             .reply(Ending::Stall),
         {"text:Checking.", "tool:toolu_2,get_tags,{}", R"(tool:toolu_1,search_notes,{"query":"thorium"})", "stop:tool_use"},
         {},
         true},
        {"message_stop without a stop reason", SseScript().messageStart().textBlock(0, {"x"}).messageStop().reply(),
         {"text:x", "stop:end_turn"},
         {}},
        {"a close-delimited body ending without message_stop; its last line has no line end",
         SseScript()
             .messageStart()
             .textBlock(0, {"partial"})
             .toolUseStart(1, "toolu_open", "search_notes")
             .inputDelta(1, R"({"q":1})")
             .raw(R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"tail"}})")
             .reply(Ending::CloseDelimited),
         {"text:partial", "text:tail"},
         cutOff},
        {"a chunked body ending whole without message_stop",
         SseScript().messageStart().textBlock(0, {"so far"}).messageDelta(QStringLiteral("end_turn")).reply(),
         {"text:so far"},
         cutOff},
        // Each byte that is no part of a UTF-8 character is one U+FFFD: a stray continuation byte, the two bytes
        // of a character whose last byte is missing, a byte no UTF-8 has; the text around them and the rest of
        // the reply stay.
        {"bytes that are not UTF-8 inside a text piece",
         SseScript()
             .messageStart()
             .textStart(0)
             .eventJson("content_block_delta", notUtf8Data)
             .textDelta(0, "after")
             .blockStop(0)
             .messageStop()
             .reply(),
         {"text:a\uFFFDb\uFFFD\uFFFDc\uFFFDd", "text:after", "stop:end_turn"},
         {}},
        {"an error event without a message", SseScript().messageStart().textBlock(0, {"so far"}).errorEvent("overloaded_error", std::nullopt).textBlock(0, {"never"}).reply(),
         {"text:so far"},
         {LlmError::ApiError{"overloaded_error", "Unknown error"}}},
        {"a tool input cut by the token limit", SseScript::maxTokensCut(), {"stop:max_tokens"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(agentModel(), c.reply);
        const qsizetype index = server.requestCount();
        AnthropicClient with = client();
        std::unique_ptr<LlmStream> stream(with.stream(userSays("go")));
        StreamRecord record;
        record.attach(stream.get());
        qint64 stopAt = -1;
        QObject::connect(stream.get(), &LlmStream::chunk, stream.get(), [&](const LlmChunk& chunk) {
            if (std::holds_alternative<LlmChunk::MessageStop>(chunk.value)) stopAt = server.elapsedMs();
        });
        ASSERT_TRUE(record.waitForEnd());
        EXPECT_EQ(record.chunks, c.chunks);
        EXPECT_EQ(*record.end, c.end);
        if (c.clientClosesAfterStop) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(index).has_value(); }, 5000));
            EXPECT_LT(*server.closedAt(index) - stopAt, 1000);
        }
    }
}

TEST_F(AnthropicClientTest, MapsStatusesAndTransportFailuresToErrorsAndBothTexts) {
    FakeReply mixedCase = FakeReply::status(429);
    mixedCase.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "30"));
    struct Case {
        const char* name;
        FakeReply reply;
        LlmError error;
        QString keyCheckText;
        QString panelText;
        Strings chunks = {};
    };
    const QString refusedKey = "Anthropic rejected the key. Check it and try again.";
    const QString refusedPanel = "Anthropic rejected the API key. Re-enter it from the panel or Settings.";
    const QString noDelay = "Rate limited. Try again in a moment.";
    const Case cases[] = {
        {"401", FakeReply::status(401), LlmError::Unauthorized{}, refusedKey, refusedPanel},
        {"403", FakeReply::status(403), LlmError::Unauthorized{}, refusedKey, refusedPanel},
        {"429 12.9", FakeReply::rateLimited("12.9"), LlmError::RateLimited{12.9}, "Rate limited. Try again in 12s.",
         "Rate limited. Try again in 12s."},
        {"429 30", FakeReply::rateLimited("30"), LlmError::RateLimited{30}, "Rate limited. Try again in 30s.",
         "Rate limited. Try again in 30s."},
        {"429 Retry-After in mixed case", mixedCase, LlmError::RateLimited{30}, "Rate limited. Try again in 30s.",
         "Rate limited. Try again in 30s."},
        {"429 a number too large for a double", FakeReply::rateLimited("1e400"), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"429 sign", FakeReply::rateLimited("+5"), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"429 negative", FakeReply::rateLimited("-5"), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"429 inf", FakeReply::rateLimited("inf"), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"429 date", FakeReply::rateLimited("Wed, 21 Oct 2015 07:28:00 GMT"), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"429 without retry-after", FakeReply::rateLimited(std::nullopt), LlmError::RateLimited{}, "Rate limited.", noDelay},
        {"529", FakeReply::status(529), LlmError::ProviderUnavailable{529},
         "Anthropic returned status 529. Try again later.", "Anthropic returned status 529. Try again later."},
        {"404", FakeReply::status(404), LlmError::ProviderUnavailable{404},
         "Anthropic returned status 404. Try again later.", "Anthropic returned status 404. Try again later."},
        {"500", FakeReply::status(500), LlmError::ProviderUnavailable{500},
         "Anthropic returned status 500. Try again later.", "Anthropic returned status 500. Try again later."},
        {"chunked body cut mid-way", SseScript().messageStart().textBlock(0, {"so far"}).reply(Ending::Cut),
         LlmError::Transport{"Connection closed"}, "Network error: Connection closed", "Network error: Connection closed",
         {"text:so far"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(agentModel(), c.reply);
        const StreamRecord record = run(userSays("hi"));
        ASSERT_TRUE(record.end && record.end->error) << (record.end ? describe(*record.end) : "no end");
        EXPECT_EQ(*record.end->error, c.error);
        EXPECT_EQ(record.chunks, c.chunks);
        EXPECT_EQ(KeyValidator::message(*record.end->error), c.keyCheckText);
        EXPECT_EQ(userMessage(*record.end->error), c.panelText);
    }

    SCOPED_TRACE("port closed");
    AnthropicClient refused(testKey(), LlmEndpoint(QUrl(QStringLiteral("http://127.0.0.1:%1/closed/").arg(FakeMessagesServer::closedPort()))), &manager);
    const StreamRecord record = run(refused, userSays("hi"));
    EXPECT_EQ(record.end->error, LlmError(LlmError::Transport{"Connection refused"}));
    EXPECT_EQ(KeyValidator::message(*record.end->error), "Network error: Connection refused");
    EXPECT_EQ(userMessage(*record.end->error), "Network error: Connection refused");
}

// White space around a header value is not part of it in HTTP (Qt strips it before we see the value), so the
// value rules are checked on the values themselves.
TEST(RetryAfterTest, OnlyAPlainFiniteNumberIsADelay) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"30", 30.0}, {"12.9", 12.9}, {".5", 0.5}, {"1e3", 1000.0}, {"0", 0.0}, {" 30", std::nullopt},
        {"30 ", std::nullopt}, {"\t30", std::nullopt}, {"+5", std::nullopt}, {"-5", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt}, {"0x10", std::nullopt},
        {"30.", std::nullopt}, {"", std::nullopt}, {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
    };
    for (const auto& [value, delay] : cases) EXPECT_EQ(MessagesApiStream::parseRetryAfter(value), delay) << value;
}

TEST_F(AnthropicClientTest, ARedirectIsAProviderFailureAndTheKeyGoesNowhereElse) {
    FakeMessagesServer elsewhere(QStringLiteral("elsewhere"));
    elsewhere.enqueue(agentModel(), SseScript::text({"stolen"}));
    for (int status : {307, 308, 302}) {
        SCOPED_TRACE(status);
        server.enqueue(agentModel(), FakeReply::redirect(QUrl(elsewhere.baseUrl().toString() + "v1/messages"), status));
        const StreamRecord record = run(userSays("hi"));
        EXPECT_EQ(record.end->error, LlmError(LlmError::ProviderUnavailable{status}));
    }
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(AnthropicClientTest, AnImplausibleKeyIsNeverSent) {
    for (const QString& key : {QString(), QString("sk-ant\r\nx-injected: 1"), QString("sk ant"), QString("sk-ant-é")}) {
        AnthropicClient with = client(key);
        std::unique_ptr<LlmStream> stream(with.stream(userSays("hi")));
        StreamRecord record;
        record.attach(stream.get());
        ASSERT_TRUE(record.waitForEnd());
        EXPECT_EQ(record.end->error, LlmError(LlmError::Unauthorized{}));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AnthropicClientTest, AnIdleTimeOutIsATransportErrorWhileSteadyPingsKeepASlowStreamAlive) {
    // Pings every 150 ms for well over the 600 ms idle limit, then the reply.
    SseScript slow;
    slow.messageStart().eventDelay(150);
    for (int i = 0; i < 8; ++i) slow.ping();
    slow.textBlock(0, {"late"}).messageStop();
    server.enqueue(agentModel(), slow.reply());
    server.enqueue(agentModel(), SseScript().messageStart().textStart(0).textDelta(0, "stalled").reply(Ending::Stall));

    AnthropicClient with = client(testKey(), std::chrono::milliseconds(600));
    EXPECT_EQ(run(with, userSays("slow")).chunks, (Strings{"text:late", "stop:end_turn"}));

    const StreamRecord stalled = run(with, userSays("stall"));
    EXPECT_EQ(stalled.chunks, (Strings{"text:stalled"}));
    EXPECT_EQ(stalled.end->error, LlmError(LlmError::Transport{"The request timed out."}));
}

TEST_F(AnthropicClientTest, CancelEndsAsCancelledAndClosesTheConnection) {
    server.enqueue(agentModel(), SseScript().messageStart().textStart(0).textDelta(0, "first").pause(200).textDelta(0, "second").reply(Ending::Stall));
    AnthropicClient with = client();
    std::unique_ptr<LlmStream> stream(with.stream(userSays("hi")));
    StreamRecord record;
    record.attach(stream.get());
    QObject::connect(stream.get(), &LlmStream::chunk, stream.get(), [&] { stream->cancel(); });
    ASSERT_TRUE(record.waitForEnd());
    EXPECT_TRUE(record.end->cancelled);
    EXPECT_EQ(record.chunks, (Strings{"text:first"}));
    const qint64 cancelledAt = server.elapsedMs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    EXPECT_LT(*server.closedAt(0) - cancelledAt, 1000);
    stream->cancel();  // a second cancel changes nothing
    EXPECT_EQ(record.finishedCount, 1);
}

TEST_F(AnthropicClientTest, AConsumerMayDeleteTheStreamInsideEitherSlot) {
    server.enqueue(agentModel(), SseScript().messageStart().textBlock(0, {"one", "two"}).pause(200).messageStop().reply(Ending::Stall));
    server.enqueue(agentModel(), FakeReply::status(529));
    AnthropicClient with = client();

    // Inside `chunk`: nothing more arrives, and the request is dropped.
    int chunks = 0;
    auto* first = with.stream(userSays("hi"));
    QPointer<LlmStream> firstAlive(first);
    QObject::connect(first, &LlmStream::chunk, first, [&] {
        ++chunks;
        delete first;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAlive.isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    EXPECT_EQ(chunks, 1);

    // Inside `finished`.
    auto* second = with.stream(userSays("hi"));
    QPointer<LlmStream> secondAlive(second);
    QObject::connect(second, &LlmStream::finished, second, [&] { delete second; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondAlive.isNull(); }, 5000));
}

}  // namespace
}  // namespace ombrel::test
