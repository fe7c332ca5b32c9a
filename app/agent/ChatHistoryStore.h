// Where the agent chat keeps its visible conversation between runs: the compact JSON of the chat records under
// one key, in a settings file of its own beside the preferences. QSettings rewrites its whole file on every
// write, so a long history inside the preferences file would slow every unrelated preference change.
#pragma once

#include "app/agent/ChatRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QFuture>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>


namespace ombrel {

class Preferences;

class ChatHistoryStore {
public:
    static constexpr const char* kHistoryKey = "so.ombrel.chat.history.v1";
    static constexpr const char* kFileName = "ChatHistory.conf";

    // `filePath` is the settings file; the app's is defaultFilePath().
    explicit ChatHistoryStore(const QString& filePath);
    ~ChatHistoryStore();
    ChatHistoryStore(const ChatHistoryStore&) = delete;
    ChatHistoryStore& operator=(const ChatHistoryStore&) = delete;

    // Beside the preferences file: CONFIG_ROOT/<bundle id>/ChatHistory.conf.
    static QString defaultFilePath();
    QString filePath() const;

    // The stored JSON text, none when nothing is stored.
    std::optional<QByteArray> load() const;
    // The stored conversation decoded; none when nothing is stored or the text is not a conversation. Takes
    // what prefetch() read (waiting for it if need be) when nothing was saved since.
    std::optional<QList<ChatPanelMessage>> loadMessages();
    // Starts reading and decoding the stored conversation on a thread of its own, so that the first window does
    // not wait for it: the app calls it first thing.
    void prefetch();
    // Whether a prefetch is there for loadMessages to take, and a call of `ready` once it has finished, on the
    // thread that started it (never when `context` has gone by then). The store is used on that one thread.
    bool hasPrefetch() const { return prefetched_.isValid(); }
    void whenPrefetched(QObject* context, std::function<void()> ready);
    void save(const QByteArray& json);
    // Returns once every save made so far is on disk.
    void waitForWrites() const;

private:
    Preferences& file() const;

    QString filePath_;
    mutable std::unique_ptr<Preferences> file_;  // read on first use (after a read-ahead: at the first save)
    QFuture<std::optional<QList<ChatPanelMessage>>> prefetched_;
    std::thread reader_;
    // On the store's thread: told by the reader when it has finished, it calls the waiting `ready`s.
    std::unique_ptr<QObject> prefetchDone_;
    bool prefetchFinished_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
};

}  // namespace ombrel
