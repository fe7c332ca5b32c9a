// The one place where core types (UTF-8 std::string) and Qt types meet.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace ombrel {

// For paths and messages only: note contents are decoded strictly (see NoteText.h).
inline QString toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

// Bytes as they are, both ways (JSON, HTML, file contents, a dictionary's own encoding): nothing is decoded,
// so bytes that are not UTF-8 come back unchanged (a QByteArray never takes the detour through QString).
inline QByteArray toQByteArray(std::string_view bytes) {
    return {bytes.data(), static_cast<qsizetype>(bytes.size())};
}

inline std::string toStdString(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A file name as the file system spells it, by Qt's own rule for names (QFile::encodeName/decodeName), for
// the core's and the system's calls that take a path as bytes.
inline std::string toNativePath(const QString& path) {
    return toStdString(QFile::encodeName(path));
}

inline QString fromNativePath(std::string_view path) {
    return QFile::decodeName(toQByteArray(path));
}

// Text for the editing rules, which count UTF-16 units as Qt does: the same units, no copy.
inline std::u16string_view toU16View(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace ombrel
