// Where the agent chat keeps its visible conversation between runs: the compact JSON of the chat records under
// one key, in a settings file of its own beside the preferences. QSettings rewrites its whole file on every
// write, so a long history inside the preferences file would slow every unrelated preference change. A
// conversation is encoded on a thread of its own too: a long one (or one long reply) would otherwise hold up the
// window at every turn.
#pragma once

#include "app/agent/ChatRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QFuture>
#include <QPointer>
#include <QThreadPool>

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
    // Encodes `messages` on the store's encoding thread, then stores them; a later save replaces one still
    // being encoded. Reads and waitForWrites() see it.
    void save(QList<ChatPanelMessage> messages);
    // Returns once every save made so far is on disk.
    void waitForWrites() const;

private:
    Preferences& file() const;
    // Stores the newest encoded conversation when it is save number `sequence`.
    void storeEncoded(quint64 sequence) const;
    // Waits for the conversation being encoded, and stores it.
    void finishEncoding() const;

    QString filePath_;
    mutable std::unique_ptr<Preferences> file_;  // read on first use (after a read-ahead: at the first save)
    QFuture<std::optional<QList<ChatPanelMessage>>> prefetched_;
    std::thread reader_;
    // On the store's thread: told by the reader when it has finished, it calls the waiting `ready`s.
    std::unique_ptr<QObject> prefetchDone_;
    bool prefetchFinished_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;

    mutable QThreadPool encoder_;  // one thread: saves are encoded in order
    quint64 saves_ = 0;
    // The newest save while it is being encoded (or encoded but not stored yet), and its number.
    mutable QFuture<QString> encoding_;
    mutable quint64 encodingSave_ = 0;
    // On the store's thread: told by the encoder when a conversation is ready.
    std::unique_ptr<QObject> encoded_;
};

}  // namespace ombrel
