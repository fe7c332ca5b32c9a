// One running app per user. The first launch becomes the primary instance and listens; a later launch hands
// its files and folders (or a command, or a plain "reopen" when it has neither) to the primary and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace ombrel {

// What a later launch asks of the running app: run a named command ("newScratchpad" or "askOmbrel", the
// command-line requests that desktops bind to keys), open these paths, or with neither, show yourself again.
struct LaunchRequest {
    QStringList paths;  // absolute, in the order given on the command line
    QString command;    // empty, or one of commands()

    // The commands a request may carry; any other is a malformed message.
    static const QStringList& commands();

    bool isReopen() const { return paths.isEmpty() && command.isEmpty(); }
    QByteArray encode() const;
    // False for bytes that are not a request; such messages are dropped.
    static bool decode(const QByteArray& bytes, LaunchRequest& out);
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The desktop's implementation on a per-user local socket; `socketPath` empty means the user's default.
    static std::unique_ptr<SingleInstance> create(const QString& socketPath = {});
    // "<runtime folder>/ombrel-<uid>.socket": $XDG_RUNTIME_DIR when set, else the temporary folder.
    static QString defaultSocketPath();

    // True when this process is now the primary instance and listens for requests.
    virtual bool becomePrimary() = 0;
    // Hands a request to the primary instance; true once it was delivered.
    virtual bool sendToPrimary(const LaunchRequest& request) = 0;

signals:
    void requestReceived(const ombrel::LaunchRequest& request);
};

}  // namespace ombrel
