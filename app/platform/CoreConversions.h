// The one place where core types (UTF-8 std::string) and Qt types meet.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ombrel {

// For paths and messages only: note contents are decoded strictly (see NoteText.h).
inline QString toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace ombrel
