#include "tests/support/FakeMessagesServer.h"

#include "tests/support/AgentToolFixtures.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace ombrel::test {

// Shared by the server object and its worker through a shared_ptr. `requests` only grows, so an
// index into it stays valid.
struct FakeMessagesServer::State {
    mutable QMutex mutex;
    QHash<QString, QList<FakeReply>> queues;
    QList<RecordedRequest> requests;
    QStringList problems;
    std::optional<QString> apiKey = QString::fromLatin1(kTestKey);
    bool validating = true;
    bool failingTests = true;
    // Nullopt switches the catalogue check off.
    std::optional<QJsonArray> agentTools;
    // Started once, before the worker exists, and only read after that, which is why it is read
    // without the mutex too.
    QElapsedTimer clock;

    // Call it without holding the mutex: it locks it itself, and a QMutex is not recursive. The
    // flag is copied out so that the failure is reported after the lock is gone.
    void problem(const QString& text) {
        bool fail;
        {
            QMutexLocker lock(&mutex);
            problems << text;
            fail = failingTests;
        }
        // GoogleTest's assertions are thread-safe where pthreads are.
        if (fail) ADD_FAILURE() << "fake messages server: " << text.toStdString();
    }
};

namespace {

constexpr int kCutPauseMs = 100;

// Kept alive by the lambdas connected to its socket and by pending timers, so it needs no owner of
// its own.
struct Connection {
    QTcpSocket* socket = nullptr;
    QByteArray input;
    bool handled = false;
    // Set before the server closes, so that the disconnect handler does not take that for a close
    // by the client.
    bool closingOurselves = false;
    // Position in State::requests, or -1 until a whole request has come in. An index is kept
    // because appending can move the elements, which would leave a pointer dangling.
    qsizetype requestIndex = -1;
};

// Codes not listed, such as 413, get the placeholder "Status"; clients go by the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 529: return "Site Overloaded";
    default: return "Status";
    }
}

// None until the whole request (head and Content-Length body) is in `input`.
std::optional<RecordedRequest> parseRequest(const QByteArray& input) {
    const qsizetype headEnd = input.indexOf("\r\n\r\n");
    if (headEnd < 0) return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes
    // below.
    const QList<QByteArray> lines = input.left(headEnd).split('\n');
    RecordedRequest request;
    // value() gives an empty array for a missing part, so a malformed request line leaves method
    // or path empty and does not crash the test.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        // Names are stored in lower case, so a lookup has to use lower case as well.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A repeated header is joined in order of arrival: "a" and then "b" are kept as "a, b".
        request.headers[name] = request.headers.contains(name) ? request.headers[name] + ", " + value : value;
    }
    // A missing or unreadable length counts as 0, so the request is then complete at the end of
    // its head.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 20,
    // parsing waits until 124 bytes are there.
    if (input.size() < headEnd + 4 + length) return std::nullopt;
    request.rawBody = input.mid(headEnd + 4, length);
    // Malformed JSON gives a null document, whose object() is empty, so the model is read as "".
    request.body = QJsonDocument::fromJson(request.rawBody);
    return request;
}

}  // namespace

// Lives in the server's thread: its slots, sockets and timers all run there one at a time, so
// Connection needs no lock.
class FakeMessagesServer::Worker : public QObject {
public:
    explicit Worker(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Port 0 lets the system choose; the port in use is returned, or 0 on failure. The QTcpServer
    // is made here, not in the constructor, because this already runs in the worker's thread.
    quint16 listen(quint16 port) {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, port)) return 0;
        connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        return server_->serverPort();
    }

private:
    void accept() {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // Turns off the joining of small writes, which could merge the pieces that a script
            // keeps apart.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { read(connection); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, connection] {
                // Records only a close that the client made, and only once its request was stored.
                if (!connection->closingOurselves && connection->requestIndex >= 0) {
                    QMutexLocker lock(&state_->mutex);
                    RecordedRequest& request = state_->requests[connection->requestIndex];
                    if (!request.clientClosedAtMs) request.clientClosedAtMs = state_->clock.elapsed();
                }
                // Deferred, because this runs inside a signal of that very socket.
                connection->socket->deleteLater();
            });
        }
    }

    void read(const std::shared_ptr<Connection>& connection) {
        // After the request, reads only drain: what matters then is when the client closes.
        const QByteArray bytes = connection->socket->readAll();
        if (connection->handled) return;
        // A request may arrive over several reads, so the bytes are gathered and parsed again
        // until it is whole.
        connection->input += bytes;
        std::optional<RecordedRequest> request = parseRequest(connection->input);
        if (!request) return;
        connection->handled = true;
        handle(connection, std::move(*request));
    }

    // Stores the request before any check, so refused ones show up in requests() too. The settings
    // are copied out under the lock, because problem() takes the same mutex later.
    void handle(const std::shared_ptr<Connection>& connection, RecordedRequest request) {
        std::optional<QString> apiKey;
        bool validating;
        std::optional<QJsonArray> agentTools;
        {
            QMutexLocker lock(&state_->mutex);
            request.arrivedAtMs = state_->clock.elapsed();
            // Read before the append, so the size is the index the new request will get.
            connection->requestIndex = state_->requests.size();
            state_->requests.append(request);
            apiKey = state_->apiKey;
            validating = state_->validating;
            agentTools = state_->agentTools;
        }
        const QString model = request.body.object().value("model").toString();
        std::optional<RequestRefusal> refusal;
        if (validating) refusal = validateMessagesRequest(request, apiKey);
        // Runs even when validation is off. The arrays must match in content and order; requests
        // for other models pass unchecked.
        if (!refusal && agentTools && model == QLatin1String(kAgentModel) &&
            request.body.object().value("tools") != *agentTools)
            refusal = RequestRefusal{400, "invalid_request_error",
                                     QStringLiteral("tools: not the agent's tool catalogue of tests/fixtures/agent")};
        // A refused request leaves the queue untouched, so the scripted reply is still there for
        // the next one.
        if (refusal) {
            state_->problem(QStringLiteral("refused a request (%1): %2").arg(refusal->status).arg(refusal->message));
            respond(connection, FakeReply::status(refusal->status, refusal->type, refusal->message));
            return;
        }
        std::optional<FakeReply> reply;
        {
            QMutexLocker lock(&state_->mutex);
            // operator[] adds an empty queue for an unknown model, which then ends in the "no
            // reply scripted" case.
            QList<FakeReply>& queue = state_->queues[model];
            if (!queue.isEmpty()) reply = queue.takeFirst();
        }
        if (!reply) {
            state_->problem(QStringLiteral("no reply scripted for model \"%1\"").arg(model));
            respond(connection, FakeReply::status(500));
            return;
        }
        respond(connection, *reply);
    }

    void respond(const std::shared_ptr<Connection>& connection, const FakeReply& reply) {
        if (!reply.isStream && reply.delayMs > 0) {
            // The copy has no delay, so the second call goes straight on to the head. The socket
            // is the timer's context, so the timer dies with it.
            FakeReply now = reply;
            now.delayMs = 0;
            QTimer::singleShot(reply.delayMs, connection->socket, [this, connection, now] {
                if (connection->socket->state() == QAbstractSocket::ConnectedState) respond(connection, now);
            });
            return;
        }
        // With CloseDelimited the head carries neither a length nor chunked framing, so only the
        // close marks the end of the body.
        const bool chunked = reply.isStream && reply.ending != FakeReply::Ending::CloseDelimited;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.statusCode) + " " + reasonPhrase(reply.statusCode) + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (!reply.isStream) head += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n";
        else if (chunked) head += "transfer-encoding: chunked\r\n";
        head += "connection: close\r\n\r\n";
        connection->socket->write(head);
        if (!reply.isStream) {
            connection->socket->write(reply.body);
            close(connection);
            return;
        }
        // Sends the head now, so that the client sees the status before the first delayed write.
        connection->socket->flush();
        // The reply is copied to the heap because the caller's object is gone by the time the
        // later timers fire.
        play(connection, std::make_shared<FakeReply>(reply), 0);
    }

    // Sends the write at `index` and calls itself for the next; past the last one, the ending
    // decides what happens to the connection.
    void play(const std::shared_ptr<Connection>& connection, const std::shared_ptr<FakeReply>& reply, qsizetype index) {
        if (connection->socket->state() != QAbstractSocket::ConnectedState) return;
        const bool chunked = reply->ending != FakeReply::Ending::CloseDelimited;
        if (index == reply->writes.size()) {
            // The socket stays open, so the client's own close can later be recorded with its
            // time.
            if (reply->ending == FakeReply::Ending::Stall) return;
            if (reply->ending == FakeReply::Ending::Cut) {
                // Half a chunk, then the close at once, after a pause that lets the client read what came
                // before: Qt 6.4 reports the cut (RemoteHostClosedError) when the close comes with unread bytes,
                // while a close it sees on its own after every byte was read can pass for the end of the body.
                QTimer::singleShot(kCutPauseMs, connection->socket, [this, connection] {
                    // The size 40 is hexadecimal and announces 64 bytes, but only 14 follow before
                    // the close.
                    connection->socket->write("40\r\ndata: {\"type\":");
                    close(connection);
                });
                return;
            }
            // The zero-size chunk ends the body; a CloseDelimited reply goes straight to the
            // close.
            if (reply->ending == FakeReply::Ending::Complete) connection->socket->write("0\r\n\r\n");
            close(connection);
            return;
        }
        const ScriptedWrite& write = reply->writes[index];
        const auto send = [this, connection, reply, index, chunked] {
            // Checked again because the client may have left during the delay.
            if (connection->socket->state() != QAbstractSocket::ConnectedState) return;
            const QByteArray& bytes = reply->writes[index].bytes;
            // The chunk size is written in hexadecimal: 26 bytes go out after "1a\r\n".
            if (chunked) connection->socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
            else connection->socket->write(bytes);
            connection->socket->flush();
            play(connection, reply, index + 1);
        };
        if (write.delayMs > 0) QTimer::singleShot(write.delayMs, connection->socket, send);
        else send();
    }

    void close(const std::shared_ptr<Connection>& connection) {
        // Must come first, since the disconnected signal can fire within the next call. That call
        // still lets bytes already written go out before it closes.
        connection->closingOurselves = true;
        connection->socket->disconnectFromHost();
    }

    std::shared_ptr<State> state_;
    QTcpServer* server_ = nullptr;
};

FakeMessagesServer::FakeMessagesServer(const QString& scenario, quint16 port)
    : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>()), scenario_(scenario) {
    state_->clock.start();
    thread_->setObjectName(QStringLiteral("FakeMessagesServer"));
    thread_->start();
    // Made without a parent, since moveToThread() refuses an object that has one.
    worker_ = new Worker(state_);
    worker_->moveToThread(thread_.get());
    // Blocks until the worker listens, so port_ is set when the constructor returns. The thread
    // must be running by now, or this would wait forever.
    QMetaObject::invokeMethod(worker_, [this, port] { port_ = worker_->listen(port); }, Qt::BlockingQueuedConnection);
    if (port_ == 0) ADD_FAILURE() << "fake messages server: cannot listen on 127.0.0.1:" << port;
}

FakeMessagesServer::~FakeMessagesServer() {
    Worker* worker = worker_;
    // The worker is deleted in its own thread, where its sockets and timers belong. This has to
    // come before quit(), while the event loop can still run the call.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QUrl FakeMessagesServer::baseUrl() const {
    const QString path = scenario_.isEmpty() ? QStringLiteral("/") : QStringLiteral("/%1/").arg(scenario_);
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

void FakeMessagesServer::enqueue(const QString& model, FakeReply reply) {
    QMutexLocker lock(&state_->mutex);
    state_->queues[model].append(std::move(reply));
}

void FakeMessagesServer::setApiKey(std::optional<QString> key) {
    QMutexLocker lock(&state_->mutex);
    state_->apiKey = std::move(key);
}

void FakeMessagesServer::setCheckingAgentTools(bool on) {
    // The fixtures are read before the lock is taken, so disk access does not hold up the worker.
    const QJsonArray tools = on ? goldenAgentTools() : QJsonArray();
    QMutexLocker lock(&state_->mutex);
    state_->agentTools = on ? std::optional(tools) : std::nullopt;
}

void FakeMessagesServer::setValidating(bool on) {
    QMutexLocker lock(&state_->mutex);
    state_->validating = on;
}

// When off, problems are still collected and can be read through problems(); they just no longer
// fail the test.
void FakeMessagesServer::setFailingTests(bool on) {
    QMutexLocker lock(&state_->mutex);
    state_->failingTests = on;
}

// The list is a snapshot: requests or close times that come later do not appear in it.
QList<RecordedRequest> FakeMessagesServer::requests() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests;
}

qsizetype FakeMessagesServer::requestCount() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests.size();
}

QJsonObject FakeMessagesServer::lastBody() const {
    QMutexLocker lock(&state_->mutex);
    return state_->requests.isEmpty() ? QJsonObject() : state_->requests.last().body.object();
}

QStringList FakeMessagesServer::problems() const {
    QMutexLocker lock(&state_->mutex);
    return state_->problems;
}

// Looks at the latest request only. The ASSERT needs a void function and leaves just this one, so
// the calling test goes on.
void FakeMessagesServer::expectHeader(const QByteArray& name, const QByteArray& value) const {
    const QList<RecordedRequest> all = requests();
    ASSERT_FALSE(all.isEmpty()) << "no request recorded";
    EXPECT_TRUE(all.last().headers.contains(name)) << "no header " << name.toStdString();
    EXPECT_EQ(all.last().header(name).toStdString(), value.toStdString()) << "header " << name.toStdString();
}

// Nullopt stands for an index out of range as well as for a request whose client has not closed
// first.
std::optional<qint64> FakeMessagesServer::closedAt(qsizetype index) const {
    QMutexLocker lock(&state_->mutex);
    if (index < 0 || index >= state_->requests.size()) return std::nullopt;
    return state_->requests[index].clientClosedAtMs;
}

qint64 FakeMessagesServer::elapsedMs() const { return state_->clock.elapsed(); }

// Lets the system pick a free port and gives it up again, for a test that needs a connection to be
// refused. Returns 0 when no port could be opened.
quint16 FakeMessagesServer::closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace ombrel::test
