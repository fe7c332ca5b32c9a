// One tab: a file-backed or untitled document with the text the editor last handed over.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ombrel {

enum class ViewMode { edit, preview };

QString rawValue(ViewMode mode);
std::optional<ViewMode> viewModeFromRawValue(const QString& raw);

// Identified by `id`, which never changes, also when another file is opened into the tab. No equality of its own.
struct OpenDocument {
    QUuid id;
    std::optional<FilePath> fileURL;  // none: untitled
    QString text;
    QString lastSavedText;             // empty for a new untitled document
    std::optional<qint64> untitledNumber;  // only on untitled tabs
    ViewMode viewMode = ViewMode::edit;
    // The file system its file was read from or written to (NoteWriter::fileSystemOf): its saves go nowhere else.
    std::optional<quint64> fileSystem = std::nullopt;

    bool isUntitled() const { return !fileURL.has_value(); }
    bool hasUnsavedChanges() const;
    // The tab title: the file name, or "Untitled" / "Untitled N".
    QString displayName() const;
};

}  // namespace ombrel
