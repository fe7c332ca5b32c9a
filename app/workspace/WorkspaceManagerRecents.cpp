// Recent files, the last open file, folder icons and colours. None of these fail towards the caller: a file
// that cannot be bookmarked stays listed for this run but is not stored.
#include "app/workspace/WorkspaceManager.h"

namespace ombrel {

void WorkspaceManager::addRecent(const FilePath& file) {
    ChangeBatch batch(*this);
    recentFiles_.removeAll(file);
    recentFiles_.prepend(file);
    if (recentFiles_.size() > kMaxRecentFiles) recentFiles_.resize(kMaxRecentFiles);
    markChanged(kRecentFiles);
    saveRecentFiles();
}

void WorkspaceManager::saveRecentFiles() {
    QList<QByteArray> bookmarks;
    for (const FilePath& file : recentFiles_) {
        if (auto bookmark = services_.bookmarks->makeBookmark(file)) bookmarks.append(*bookmark);
    }
    services_.preferences->setBytesList(kRecentBookmarksKey, bookmarks);
}

void WorkspaceManager::saveLastOpenFile(const FilePath& file) {
    if (auto bookmark = services_.bookmarks->makeBookmark(file)) {
        services_.preferences->setBytes(kLastOpenFileKey, *bookmark);
    }
}

void WorkspaceManager::clearRecents() {
    ChangeBatch batch(*this);
    if (!recentFiles_.isEmpty()) {
        recentFiles_.clear();
        markChanged(kRecentFiles);
    }
    services_.preferences->remove(kLastOpenFileKey);
    saveRecentFiles();
}

void WorkspaceManager::setFolderIcon(const QString& iconName, const QString& folderPath) {
    setPersistedEntry(folderIcons_, kFolderIconsKey, kFolderIcons, folderPath, iconName);
}

void WorkspaceManager::clearFolderIcon(const QString& folderPath) {
    removePersistedEntry(folderIcons_, kFolderIconsKey, kFolderIcons, folderPath);
}

void WorkspaceManager::setFolderColor(const QString& colorName, const QString& folderPath) {
    setPersistedEntry(folderColors_, kFolderColorsKey, kFolderColors, folderPath, colorName);
}

void WorkspaceManager::clearFolderColor(const QString& folderPath) {
    removePersistedEntry(folderColors_, kFolderColorsKey, kFolderColors, folderPath);
}

void WorkspaceManager::setPersistedEntry(QMap<QString, QString>& map, const char* key, Field which,
                                         const QString& path, const QString& name) {
    ChangeBatch batch(*this);
    if (map.value(path) != name || !map.contains(path)) {
        map.insert(path, name);
        markChanged(which);
    }
    services_.preferences->setTextMap(key, map);
}

void WorkspaceManager::removePersistedEntry(QMap<QString, QString>& map, const char* key, Field which,
                                            const QString& path) {
    ChangeBatch batch(*this);
    if (map.remove(path) > 0) markChanged(which);
    services_.preferences->setTextMap(key, map);
}

}  // namespace ombrel
