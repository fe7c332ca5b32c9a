/*
 * Converts view modes to and from their stored words, and derives a tab's unsaved state and title
 * from its fields.
 */
#include "app/workspace/OpenDocument.h"

#include "app/workspace/NoteText.h"

namespace ombrel {

QString rawValue(ViewMode mode) {
    return mode == ViewMode::edit ? QStringLiteral("edit") : QStringLiteral("preview");
}

std::optional<ViewMode> viewModeFromRawValue(const QString& raw) {
    if (raw == u"edit") return ViewMode::edit;
    if (raw == u"preview") return ViewMode::preview;
    return std::nullopt;
}

bool OpenDocument::hasUnsavedChanges() const { return !textEquals(text, lastSavedText); }

QString OpenDocument::displayName() const {
    if (fileURL) return fileURL->fileName();
    // A number below 2 is not shown: none or 1 gives "Untitled", 2 gives "Untitled 2".
    if (!untitledNumber || *untitledNumber < 2) return QStringLiteral("Untitled");
    return QStringLiteral("Untitled %1").arg(*untitledNumber);
}

}  // namespace ombrel
