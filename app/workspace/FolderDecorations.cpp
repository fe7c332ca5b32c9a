/*
 * Holds two maps from folder path to chosen name and keeps them in step with the preferences and
 * with their observers. Every set or clear goes through setEntry or removeEntry, which change the
 * map, mark its field in the shared WorkspaceChanges and write the whole map back. Neither emits a
 * signal: the notifiers registered in the constructor do that.
 */
#include "app/workspace/FolderDecorations.h"

namespace ombrel {

FolderDecorations::FolderDecorations(WorkspaceChanges& changes, std::shared_ptr<Preferences> preferences,
                                     QObject* parent)
    : QObject(parent), changes_(changes), preferences_(std::move(preferences)) {
    changes_.setNotifier(WorkspaceField::folderIcons, [this] { emit folderIconsChanged(); });
    changes_.setNotifier(WorkspaceField::folderColors, [this] { emit folderColorsChanged(); });
}

void FolderDecorations::restore() {
    WorkspaceChanges::Batch batch(changes_);
    changes_.assign(folderIcons_, preferences_->textMap(kFolderIconsKey).value_or(QMap<QString, QString>()),
                    WorkspaceField::folderIcons);
    changes_.assign(folderColors_, preferences_->textMap(kFolderColorsKey).value_or(QMap<QString, QString>()),
                    WorkspaceField::folderColors);
}

void FolderDecorations::setFolderIcon(const QString& iconName, const QString& folderPath) {
    // The name comes first in the setters but the path first in setEntry; both are QString, so a
    // swap would compile and file the entry under the name.
    setEntry(folderIcons_, kFolderIconsKey, WorkspaceField::folderIcons, folderPath, iconName);
}

void FolderDecorations::clearFolderIcon(const QString& folderPath) {
    removeEntry(folderIcons_, kFolderIconsKey, WorkspaceField::folderIcons, folderPath);
}

void FolderDecorations::setFolderColor(const QString& colorName, const QString& folderPath) {
    setEntry(folderColors_, kFolderColorsKey, WorkspaceField::folderColors, folderPath, colorName);
}

void FolderDecorations::clearFolderColor(const QString& folderPath) {
    removeEntry(folderColors_, kFolderColorsKey, WorkspaceField::folderColors, folderPath);
}

void FolderDecorations::setEntry(QMap<QString, QString>& map, const char* key, WorkspaceField which,
                                 const QString& path, const QString& name) {
    WorkspaceChanges::Batch batch(changes_);
    // value() gives an empty string for an absent path, so without contains() an empty name for a
    // new path would pass for no change.
    if (map.value(path) != name || !map.contains(path)) {
        map.insert(path, name);
        changes_.mark(which);
    }
    preferences_->setTextMap(key, map);
}

void FolderDecorations::removeEntry(QMap<QString, QString>& map, const char* key, WorkspaceField which,
                                    const QString& path) {
    WorkspaceChanges::Batch batch(changes_);
    if (map.remove(path) > 0) changes_.mark(which);
    preferences_->setTextMap(key, map);
}

}  // namespace ombrel
