/*
 * Keeps one conversation in a settings file, moving the slow work to two helper threads: a reader
 * that decodes the stored text once ahead of time, and an encoder that turns messages into JSON.
 * Results come back as futures plus a queued call to an object on the store's thread, so the
 * settings wrapper, the save numbers and the waiting callbacks are used there without locks. Reads
 * first finish the encoding in progress, and saves first use up what was read ahead, so the newest
 * conversation wins.
 */
#include "app/agent/ChatHistoryStore.h"

#include "app/platform/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSettings>

namespace ombrel {

ChatHistoryStore::ChatHistoryStore(const QString& filePath)
    : filePath_(QFileInfo(filePath).absoluteFilePath()), encoded_(std::make_unique<QObject>()) {
    encoder_.setMaxThreadCount(1);
}

// The reader's and the encoder's news is posted to objects that live as long as the store: both threads end first,
// and a conversation still being encoded is stored.
ChatHistoryStore::~ChatHistoryStore() {
    // A std::thread destroyed while still joinable ends the program; it is not joinable when
    // prefetch() never started it.
    if (reader_.joinable()) reader_.join();
    finishEncoding();
    // The encoder may still be posting to `encoded_` after its future is finished, and encodings
    // that were replaced run to their end too, so the members must outlive them.
    encoder_.waitForDone();
}

QString ChatHistoryStore::defaultFilePath() {
    return QFileInfo(Preferences::defaultFilePath()).absoluteDir().filePath(QString::fromLatin1(kFileName));
}

QString ChatHistoryStore::filePath() const { return filePath_; }

Preferences& ChatHistoryStore::file() const {
    if (!file_) file_ = std::make_unique<Preferences>(filePath_);
    return *file_;
}

std::optional<QByteArray> ChatHistoryStore::load() const {
    // Stores the newest save first; otherwise the read below would return the conversation before
    // it.
    finishEncoding();
    const std::optional<QString> text = file().text(QString::fromLatin1(kHistoryKey));
    if (!text) return std::nullopt;
    return text->toUtf8();
}

std::optional<QList<ChatPanelMessage>> ChatHistoryStore::loadMessages() {
    if (prefetched_.isValid()) {
        // Blocks until the reader has finished. Clearing the future afterwards means the result is
        // taken once and later calls read the file.
        std::optional<QList<ChatPanelMessage>> read = prefetched_.result();
        prefetched_ = {};
        return read;
    }
    const std::optional<QByteArray> stored = load();
    if (!stored) return std::nullopt;
    return decodeChatHistory(*stored);
}

void ChatHistoryStore::prefetch() {
    // `reader_` stays joinable until the destructor, so a store reads ahead at most once, and not
    // at all once its settings are open.
    if (prefetched_.isValid() || reader_.joinable() || file_) return;
    QPromise<std::optional<QList<ChatPanelMessage>>> promise;
    prefetched_ = promise.future();
    promise.start();
    prefetchDone_ = std::make_unique<QObject>();
    // A settings object of the thread's own, read as the preferences wrapper reads it: a text value only.
    reader_ = std::thread([this, promise = std::move(promise), path = filePath_, done = prefetchDone_.get()]() mutable {
        const QVariant value = QSettings(path, QSettings::IniFormat).value(QString::fromLatin1(kHistoryKey));
        promise.addResult(value.typeId() == QMetaType::QString ? decodeChatHistory(value.toString().toUtf8())
                                                              : std::nullopt);
        promise.finish();
        // Queued, so the callbacks run on the thread that called prefetch(), where `waiting_` is
        // also filled.
        QMetaObject::invokeMethod(done, [this] {
            prefetchFinished_ = true;
            for (auto& [context, ready] : std::exchange(waiting_, {}))
                if (context) ready();
        }, Qt::QueuedConnection);
    });
}

void ChatHistoryStore::whenPrefetched(QObject* context, std::function<void()> ready) {
    // Without a read-ahead, or once loadMessages() has taken it, `ready` is dropped without being
    // called.
    if (!prefetched_.isValid()) return;
    if (prefetchFinished_) {
        ready();
        return;
    }
    waiting_.emplace_back(context, std::move(ready));
}

void ChatHistoryStore::save(const QByteArray& json) {
    // What was read ahead is older than this, and so is a conversation still being encoded.
    if (prefetched_.isValid()) loadMessages();
    ++saves_;
    // An encoding still running goes on to its end, but its storeEncoded() then finds no valid
    // future and writes nothing.
    encoding_ = {};
    file().setText(QString::fromLatin1(kHistoryKey), QString::fromUtf8(json));
}

void ChatHistoryStore::save(QList<ChatPanelMessage> messages) {
    if (prefetched_.isValid()) loadMessages();
    // The number tells a late result from the current one: with saves 4 and 5 made quickly,
    // `encodingSave_` is 5, so the call for 4 returns and only 5 is stored.
    const quint64 sequence = ++saves_;
    // QPromise can only be moved; sharing it keeps the task copyable and leaves it usable on both
    // threads.
    auto promise = std::make_shared<QPromise<QString>>();
    encoding_ = promise->future();
    encodingSave_ = sequence;
    promise->start();
    encoder_.start([this, promise, messages = std::move(messages), sequence, done = encoded_.get()] {
        promise->addResult(QString::fromUtf8(encodeChatHistory(messages)));
        promise->finish();
        QMetaObject::invokeMethod(done, [this, sequence] { storeEncoded(sequence); }, Qt::QueuedConnection);
    });
}

void ChatHistoryStore::storeEncoded(quint64 sequence) const {
    // A later save has replaced this one (or it is stored already).
    if (!encoding_.isValid() || encodingSave_ != sequence) return;
    const QString json = encoding_.result();
    encoding_ = {};
    file().setText(QString::fromLatin1(kHistoryKey), json);
}

void ChatHistoryStore::finishEncoding() const {
    // The queued call still arrives after this has stored the text, finds `encoding_` empty and
    // does not write a second time.
    if (!encoding_.isValid()) return;
    encoding_.waitForFinished();
    storeEncoded(encodingSave_);
}

void ChatHistoryStore::waitForWrites() const {
    finishEncoding();
    // No settings object means that nothing has been written through this store, so there is
    // nothing to wait for.
    if (file_) file_->waitForWrites();
}

}  // namespace ombrel
