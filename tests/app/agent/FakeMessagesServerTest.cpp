// The fake messages-API server's own test: routing by model, its failure reports, the validator's refusals in
// the API's words, the recording of a client's close, and the command-line server.
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace ombrel::test {
namespace {

struct Answer {
    int status = 0;
    QByteArray body;
    QString errorMessage() const { return QJsonDocument::fromJson(body).object().value("error").toObject().value("message").toString(); }
};

class FakeMessagesServerTest : public ::testing::Test {
protected:
    static QJsonObject goodBody(const QString& model = FakeMessagesServer::kAgentModel) {
        return {{"model", model},
                {"max_tokens", 16},
                {"stream", true},
                {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}}};
    }
    static QMap<QByteArray, QByteArray> goodHeaders() {
        return {{"x-api-key", FakeMessagesServer::kTestKey},
                {"anthropic-version", "2023-06-01"},
                {"content-type", "application/json"},
                {"accept", "text/event-stream"}};
    }

    Answer send(const QByteArray& body, const QMap<QByteArray, QByteArray>& headers = goodHeaders(),
                const QByteArray& method = "POST", const QString& path = "v1/messages", const QUrl& base = {}) {
        QNetworkRequest request(QUrl((base.isEmpty() ? server.baseUrl() : base).toString() + path));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (auto it = headers.begin(); it != headers.end(); ++it) request.setRawHeader(it.key(), it.value());
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }
    Answer send(const QJsonObject& body) { return send(QJsonDocument(body).toJson(QJsonDocument::Compact)); }

    ScopedAppHome home;
    FakeMessagesServer server;
    QNetworkAccessManager manager;
};

TEST_F(FakeMessagesServerTest, EachModelAnswersFromItsOwnQueueAndAMissingScriptIsAFailure) {
    server.enqueue(FakeMessagesServer::kAgentModel, SseScript::text({"agent one"}));
    server.enqueue(FakeMessagesServer::kAgentModel, SseScript::text({"agent two"}));
    server.enqueue(FakeMessagesServer::kCheckModel, FakeReply::status(529));
    EXPECT_EQ(send(goodBody(FakeMessagesServer::kCheckModel)).status, 529);
    const Answer first = send(goodBody());
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.contains("agent one"));
    EXPECT_TRUE(send(goodBody()).body.contains("agent two"));
    EXPECT_TRUE(server.problems().isEmpty());

    server.setFailingTests(false);
    EXPECT_EQ(send(goodBody()).status, 500);
    ASSERT_EQ(server.problems().size(), 1);
    EXPECT_TRUE(server.problems().first().contains("no reply scripted for model \"claude-sonnet-4-6\""));
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_EQ(server.requests().first().path, "/scenario/v1/messages");
}

TEST_F(FakeMessagesServerTest, TheValidatorRefusesWhatTheApiRefusesInItsWords) {
    server.setFailingTests(false);
    const auto withMessages = [](QJsonArray messages) {
        QJsonObject body = goodBody();
        body["messages"] = messages;
        return body;
    };
    const QJsonObject user{{"role", "user"}, {"content", "hi"}};
    const QJsonObject toolCall{{"role", "assistant"},
                               {"content", QJsonArray{QJsonObject{{"type", "tool_use"}, {"id", "toolu_9"}, {"name", "get_tags"}, {"input", QJsonObject()}}}}};
    const QJsonObject toolAnswerAfterText{{"role", "user"},
                                          {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "and"}},
                                                                 QJsonObject{{"type", "tool_result"}, {"tool_use_id", "toolu_9"}, {"content", "x"}}}}};
    struct Case {
        const char* name;
        std::function<Answer()> request;
        int status;
        QString message;
    };
    const auto headersWithout = [](const QByteArray& name) {
        QMap<QByteArray, QByteArray> headers = goodHeaders();
        headers.remove(name);
        return headers;
    };
    const auto headersWith = [](const QByteArray& name, const QByteArray& value) {
        QMap<QByteArray, QByteArray> headers = goodHeaders();
        headers[name] = value;
        return headers;
    };
    const QByteArray good = QJsonDocument(goodBody()).toJson();
    QJsonObject extra = goodBody();
    extra["temperature"] = 1;
    QJsonObject noMaxTokens = goodBody();
    noMaxTokens.remove("max_tokens");
    QJsonObject fractionalMaxTokens = goodBody();
    fractionalMaxTokens["max_tokens"] = 1.5;
    QJsonObject emptySystem = goodBody();
    emptySystem["system"] = "";
    QJsonObject badToolName = goodBody();
    badToolName["tools"] = QJsonArray{QJsonObject{{"name", "search notes"}, {"description", ""}, {"input_schema", QJsonObject{{"type", "object"}}}}};
    QJsonObject badSchema = goodBody();
    badSchema["tools"] = QJsonArray{QJsonObject{{"name", "search_notes"}, {"description", ""}, {"input_schema", QJsonObject{{"type", "array"}}}}};

    const Case cases[] = {
        {"another path", [&] { return send(good, goodHeaders(), "POST", "v1/complete"); }, 404, "Not Found"},
        {"GET", [&] { return send({}, goodHeaders(), "GET"); }, 405, "Method Not Allowed"},
        {"no key", [&] { return send(good, headersWithout("x-api-key")); }, 401, "x-api-key header is required"},
        {"another key", [&] { return send(good, headersWith("x-api-key", "sk-ant-other")); }, 401, "invalid x-api-key"},
        {"no version", [&] { return send(good, headersWithout("anthropic-version")); }, 400, "anthropic-version: header is required"},
        {"form content type", [&] { return send(good, headersWith("content-type", "application/x-www-form-urlencoded")); }, 400,
         "content-type: must be application/json"},
        {"streamed without accepting events", [&] { return send(good, headersWith("accept", "*/*")); }, 400,
         "stream: a streamed request asks for text/event-stream, and only a streamed one"},
        {"not JSON", [&] { return send(QByteArray("{\"model\":")); }, 400, "There was an error parsing the body of your request"},
        {"an extra key", [&] { return send(extra); }, 400, "temperature: Extra inputs are not permitted"},
        {"no max_tokens", [&] { return send(noMaxTokens); }, 400, "max_tokens: Field required"},
        {"fractional max_tokens", [&] { return send(fractionalMaxTokens); }, 400, "max_tokens: Input should be a valid integer"},
        {"empty system", [&] { return send(emptySystem); }, 400, "system: text content blocks must be non-empty"},
        {"assistant first", [&] { return send(withMessages({QJsonObject{{"role", "assistant"}, {"content", "hi"}}})); }, 400,
         "messages: first message must use the \"user\" role"},
        {"empty content before the end",
         [&] { return send(withMessages({user, QJsonObject{{"role", "assistant"}, {"content", ""}}, user})); }, 400,
         "messages.1: all messages must have non-empty content except for the optional final assistant message"},
        {"an empty text block",
         [&] { return send(withMessages({QJsonObject{{"role", "user"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", ""}}}}}})); },
         400, "messages.0: text content blocks must be non-empty"},
        {"tool input not an object",
         [&] {
             return send(withMessages({user,
                                       QJsonObject{{"role", "assistant"},
                                                   {"content", QJsonArray{QJsonObject{{"type", "tool_use"}, {"id", "t"}, {"name", "n"}, {"input", QJsonArray{1}}}}}}}));
         },
         400, "messages.1.content.0.tool_use.input: Input should be a valid dictionary"},
        {"a tool call answered after text", [&] { return send(withMessages({user, toolCall, toolAnswerAfterText})); }, 400,
         "messages.1: `tool_use` ids were found without `tool_result` blocks immediately after: toolu_9. Each `tool_use` "
         "block must have a corresponding `tool_result` block in the next message."},
        {"a tool name with a space", [&] { return send(badToolName); }, 400,
         "tools.0.name: String should match pattern '^[a-zA-Z0-9_-]{1,64}$'"},
        {"a schema that is not an object schema", [&] { return send(badSchema); }, 400,
         "tools.0.input_schema.type: Input should be 'object'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype problemsBefore = server.problems().size();
        const Answer answer = c.request();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.errorMessage(), c.message);
        ASSERT_EQ(server.problems().size(), problemsBefore + 1);
        EXPECT_TRUE(server.problems().last().contains(c.message));
    }

    // A final assistant message may be empty: the request reaches its script.
    server.enqueue(FakeMessagesServer::kAgentModel, SseScript::text({"ok"}));
    EXPECT_EQ(send(withMessages({user, QJsonObject{{"role", "assistant"}, {"content", ""}}})).status, 200);
}

TEST_F(FakeMessagesServerTest, RecordsWhenTheClientClosesDuringASlowStream) {
    SseScript slow;
    slow.messageStart().eventDelay(150);
    for (int i = 0; i < 20; ++i) slow.ping();
    server.enqueue(FakeMessagesServer::kAgentModel, slow.reply());

    QNetworkRequest request(QUrl(server.baseUrl().toString() + "v1/messages"));
    const QMap<QByteArray, QByteArray> headers = goodHeaders();
    for (auto it = headers.begin(); it != headers.end(); ++it) request.setRawHeader(it.key(), it.value());
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QJsonDocument(goodBody()).toJson()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(server.closedAt(0), std::nullopt);
    const qint64 abortedAt = server.elapsedMs();
    reply->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    EXPECT_GE(*server.closedAt(0), abortedAt);
    EXPECT_LT(*server.closedAt(0) - abortedAt, 1000);
    EXPECT_GE(*server.closedAt(0), server.requests().first().arrivedAtMs);
}

TEST_F(FakeMessagesServerTest, TheCommandLineServerServesAScriptFile) {
    const QByteArray script = R"({
        "apiKey": "sk-ant-trial",
        "replies": {
            "claude-sonnet-4-6": [
                {"events": [{"messageStart": true}, {"text": ["Hel", "lo"]}, {"messageDelta": "end_turn"}, {"messageStop": true}]},
                {"status": 429, "retryAfter": "30"}
            ],
            "claude-haiku-4-5-20251001": [{"text": ["fine"]}]
        }
    })";
    TempDir scratch;
    const std::string scriptPath = scratch.write("script.json", script.toStdString());

    const quint16 port = FakeMessagesServer::closedPort();
    QProcess process;
    process.start(QStringLiteral(OMBREL_FAKE_MESSAGES_SERVER),
                  {"--script", QString::fromStdString(scriptPath), "--port", QString::number(port)});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000)) << process.readAllStandardError().toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    EXPECT_EQ(QString::fromUtf8(process.readLine()).trimmed(), "listening on " + base);

    QMap<QByteArray, QByteArray> headers = goodHeaders();
    headers["x-api-key"] = "sk-ant-trial";
    const QByteArray body = QJsonDocument(goodBody()).toJson();
    const Answer text = send(body, headers, "POST", "v1/messages", QUrl(base));
    EXPECT_EQ(text.status, 200);
    EXPECT_TRUE(text.body.contains(R"("text":"Hel")")) << text.body.toStdString();
    EXPECT_EQ(send(body, headers, "POST", "v1/messages", QUrl(base)).status, 429);
    EXPECT_EQ(send(QJsonDocument(goodBody(FakeMessagesServer::kCheckModel)).toJson(), headers, "POST", "v1/messages", QUrl(base)).status, 200);
    // Nothing left: a 500, reported on standard error.
    EXPECT_EQ(send(body, headers, "POST", "v1/messages", QUrl(base)).status, 500);
    QByteArray errors;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (errors += process.readAllStandardError()).contains("no reply scripted"); }, 5000));

    process.kill();
    process.waitForFinished(5000);

    QString error;
    EXPECT_FALSE(parseReplyScript(R"({"replies":{"m":[{"events":[{"bogus":1}]}]}})", &error));
    EXPECT_TRUE(error.contains("unknown step")) << error.toStdString();
}

}  // namespace
}  // namespace ombrel::test
