#include "app/workspace/NoteText.h"

#include "app/platform/CoreConversions.h"
#include "core/index/NoteFileName.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace ombrel {

bool isNoteFileName(const QString& fileName) { return NoteFileName::isNote(toStdString(fileName)); }

bool textEquals(const QString& a, const QString& b) {
    if (a == b) return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes) {
    // Stateless: bytes that end inside a character count as an error instead of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> readNoteText(const FilePath& path) {
    QFile file(path.path());
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return decodeUtf8Strictly(bytes);
}

bool writeNoteText(const FilePath& path, const QString& text, QString* errorDescription) {
    QSaveFile file(path.path());
    const QByteArray bytes = text.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    if (errorDescription) *errorDescription = file.errorString();
    file.cancelWriting();
    return false;
}

}  // namespace ombrel
