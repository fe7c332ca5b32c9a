/*
 * Passes a launch as one line of JSON over a local socket to the process that is already running.
 * A starting process tries becomePrimary first; when that fails because the lock is held,
 * sendToPrimary can deliver its request instead. In the primary, arriving data leads to
 * readRequest, which decodes whole lines and emits requestReceived for the valid ones. The lock is
 * a member, so the primary role ends with the object at the latest.
 */
#include "app/platform/LocalSocketSingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace ombrel {
namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr qint64 kMaxRequestBytes = 1 << 20;

}  // namespace

const QStringList& LaunchRequest::commands() {
    static const QStringList names{QStringLiteral("newScratchpad"), QStringLiteral("askOmbrel")};
    return names;
}

// A command wins over paths, so one request carries one key. The final newline is the frame the
// reader splits on; compact JSON holds no raw newline, as one inside a string is escaped.
QByteArray LaunchRequest::encode() const {
    QJsonObject object;
    if (!command.isEmpty()) object.insert("command", command);
    else if (isReopen()) object.insert("reopen", true);
    else object.insert("open", QJsonArray::fromStringList(paths));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// `out` is touched only on success. An unknown command fails at once instead of falling through to
// the other keys, and one bad path refuses the whole list: ["/a.md", "b.md"] yields false, because
// the primary would resolve b.md against its own working directory.
bool LaunchRequest::decode(const QByteArray& bytes, LaunchRequest& out) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject object = document.object();
    if (object.contains("command")) {
        const QString command = object.value("command").toString();
        if (!commands().contains(command)) return false;
        out = {};
        out.command = command;
        return true;
    }
    if (object.value("reopen").toBool()) {
        out = {};
        return true;
    }
    if (!object.value("open").isArray()) return false;
    LaunchRequest request;
    for (const QJsonValue& path : object.value("open").toArray()) {
        if (!path.isString() || !QDir::isAbsolutePath(path.toString())) return false;
        request.paths << path.toString();
    }
    out = request;
    return true;
}

std::unique_ptr<SingleInstance> SingleInstance::create(const QString& socketPath) {
    return std::make_unique<LocalSocketSingleInstance>(socketPath.isEmpty() ? defaultSocketPath() : socketPath);
}

QString SingleInstance::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // An unset variable reads as empty, which is not absolute, so the temporary folder is used;
    // users share that one, and the user id in the name keeps their sockets apart.
    if (!QDir::isAbsolutePath(folder)) folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("ombrel-%1.socket").arg(::getuid()));
}

LocalSocketSingleInstance::LocalSocketSingleInstance(QString socketPath)
    : socketPath_(std::move(socketPath)), lock_(socketPath_ + ".lock") {
    lock_.setStaleLockTime(0);  // a lock is only ever stale when its process is gone
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        }
    });
}

bool LocalSocketSingleInstance::becomePrimary() {
    // The lock comes first: removing the socket without holding it would cut a running primary off
    // from later launches.
    if (!lock_.tryLock(0)) return false;
    QLocalServer::removeServer(socketPath_);  // left behind by a primary that crashed
    return server_.listen(socketPath_);
}

bool LocalSocketSingleInstance::sendToPrimary(const LaunchRequest& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
    socket.write(request.encode());
    // No reply is awaited, so true means the bytes were written, not that the primary accepted the
    // request.
    const bool written = socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

void LocalSocketSingleInstance::readRequest(QLocalSocket* socket) {
    // More than 1048576 buffered bytes end the connection, rather than collecting a line that may
    // never finish.
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // An incomplete line stays in the socket until a later readyRead brings its end; a line that
    // does not decode is dropped and the next one is still read.
    while (socket->canReadLine()) {
        LaunchRequest request;
        if (LaunchRequest::decode(socket->readLine(), request)) emit requestReceived(request);
    }
}

}  // namespace ombrel
