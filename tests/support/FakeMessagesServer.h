// A fake of the LLM messages API on 127.0.0.1 for tests: it answers each request with the next reply scripted
// for the request's model, records every request (with the moment the client closed the connection), and checks
// each request the way the real API would, answering a bad one with the API's error and failing the test.
//
// It runs in a thread and event loop of its own, so a test that blocks its main thread cannot stall a reply.
// Tests wait for what it records with a deadline (QTest::qWaitFor, QSignalSpy::wait), never with sleeps.
#pragma once

#include "tests/support/FakeMessagesReplies.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace ombrel::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray rawBody;
    QJsonDocument body;  // null when the body is not JSON
    qint64 arrivedAtMs = 0;                // on the server's clock (elapsedMs)
    std::optional<qint64> clientClosedAtMs;  // when the client closed the connection, if it did

    QByteArray header(const QByteArray& lowerCaseName) const { return headers.value(lowerCaseName); }
};

class FakeMessagesServer {
public:
    static constexpr const char* kAgentModel = "claude-sonnet-4-6";
    static constexpr const char* kCheckModel = "claude-haiku-4-5-20251001";
    static constexpr const char* kTestKey = "sk-ant-test-key-0123456789";

    // Listens on 127.0.0.1:`port` (0: any free port). `scenario` names the path prefix of baseUrl().
    explicit FakeMessagesServer(const QString& scenario = QStringLiteral("scenario"), quint16 port = 0);
    ~FakeMessagesServer();
    FakeMessagesServer(const FakeMessagesServer&) = delete;
    FakeMessagesServer& operator=(const FakeMessagesServer&) = delete;

    quint16 port() const { return port_; }
    // http://127.0.0.1:<port>/<scenario>/ (just "/" for an empty scenario).
    QUrl baseUrl() const;

    // The next reply for a request whose body names `model`; each model has its own queue, served in order.
    void enqueue(const QString& model, FakeReply reply);
    // The key the validator expects in "x-api-key"; kTestKey unless set. None accepts any non-empty key.
    void setApiKey(std::optional<QString> key);
    // On by default.
    void setValidating(bool on);
    // Whether a problem (a refused request, a request without a script) fails the running test; on by default.
    void setFailingTests(bool on);
    // When on, every request for the agent model must carry exactly the agent's tool catalogue as the golden
    // files hold it (tests/fixtures/agent); a request that does not is refused. Off by default.
    void setCheckingAgentTools(bool on);

    QList<RecordedRequest> requests() const;
    qsizetype requestCount() const;
    // The last request's body as an object (empty when none).
    QJsonObject lastBody() const;
    // Every problem so far, in the API's wording.
    QStringList problems() const;
    // A gtest expectation on the last request's header `name` (lower case).
    void expectHeader(const QByteArray& name, const QByteArray& value) const;
    // When the client closed the connection of request `index`; none while it is open or when the server closed it.
    std::optional<qint64> closedAt(qsizetype index) const;
    // The server's clock, in milliseconds since it started.
    qint64 elapsedMs() const;

    // A loopback port nothing listens on: connections to it are refused.
    static quint16 closedPort();

    struct State;

private:
    class Worker;

    std::shared_ptr<State> state_;
    std::unique_ptr<class QThread> thread_;
    Worker* worker_ = nullptr;
    QString scenario_;
    quint16 port_ = 0;
};

// What the real API answers to a request it refuses: none when the request is fine. `apiKey` none accepts any
// non-empty key.
struct RequestRefusal {
    int status = 400;
    QByteArray type;
    QString message;
};
std::optional<RequestRefusal> validateMessagesRequest(const RecordedRequest& request,
                                                      const std::optional<QString>& apiKey);

}  // namespace ombrel::test
