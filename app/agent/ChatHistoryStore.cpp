#include "app/agent/ChatHistoryStore.h"

#include "app/platform/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSettings>

namespace ombrel {

ChatHistoryStore::ChatHistoryStore(const QString& filePath) : filePath_(QFileInfo(filePath).absoluteFilePath()) {}

// The reader's news is posted to `prefetchDone_`, which lives as long as the store: the thread is joined first.
ChatHistoryStore::~ChatHistoryStore() {
    if (reader_.joinable()) reader_.join();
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
    const std::optional<QString> text = file().text(QString::fromLatin1(kHistoryKey));
    if (!text) return std::nullopt;
    return text->toUtf8();
}

std::optional<QList<ChatPanelMessage>> ChatHistoryStore::loadMessages() {
    if (prefetched_.isValid()) {
        std::optional<QList<ChatPanelMessage>> read = prefetched_.result();
        prefetched_ = {};
        return read;
    }
    const std::optional<QByteArray> stored = load();
    if (!stored) return std::nullopt;
    return decodeChatHistory(*stored);
}

void ChatHistoryStore::prefetch() {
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
        QMetaObject::invokeMethod(done, [this] {
            prefetchFinished_ = true;
            for (auto& [context, ready] : std::exchange(waiting_, {}))
                if (context) ready();
        }, Qt::QueuedConnection);
    });
}

void ChatHistoryStore::whenPrefetched(QObject* context, std::function<void()> ready) {
    if (!prefetched_.isValid()) return;
    if (prefetchFinished_) {
        ready();
        return;
    }
    waiting_.emplace_back(context, std::move(ready));
}

void ChatHistoryStore::save(const QByteArray& json) {
    // What was read ahead is older than this.
    if (prefetched_.isValid()) loadMessages();
    file().setText(QString::fromLatin1(kHistoryKey), QString::fromUtf8(json));
}

void ChatHistoryStore::waitForWrites() const {
    if (file_) file_->waitForWrites();
}

}  // namespace ombrel
