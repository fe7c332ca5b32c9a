#include "app/agent/ChatHistoryStore.h"

#include "app/platform/Preferences.h"

#include <QDir>
#include <QFileInfo>

namespace ombrel {

ChatHistoryStore::ChatHistoryStore(const QString& filePath) : file_(std::make_unique<Preferences>(filePath)) {}

ChatHistoryStore::~ChatHistoryStore() = default;

QString ChatHistoryStore::defaultFilePath() {
    return QFileInfo(Preferences::defaultFilePath()).absoluteDir().filePath(QString::fromLatin1(kFileName));
}

QString ChatHistoryStore::filePath() const { return file_->filePath(); }

std::optional<QByteArray> ChatHistoryStore::load() const {
    const std::optional<QString> text = file_->text(QString::fromLatin1(kHistoryKey));
    if (!text) return std::nullopt;
    return text->toUtf8();
}

void ChatHistoryStore::save(const QByteArray& json) {
    file_->setText(QString::fromLatin1(kHistoryKey), QString::fromUtf8(json));
}

void ChatHistoryStore::waitForWrites() const { file_->waitForWrites(); }

}  // namespace ombrel
