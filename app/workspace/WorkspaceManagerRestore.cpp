// The launch restore: the previous run comes back from the preferences, synchronously, before any window
// exists, except for the folder trees of the locations: walking large vaults would hold up the first window,
// so they are built in the background and arrive a moment later. The restore shows and logs nothing itself;
// whatever cannot be resolved or accessed is left out, and the rewrites that follow drop it from the stored
// lists for good.
#include "app/workspace/WorkspaceManager.h"

#include "app/workspace/StoredBookmark.h"

#include <QFileInfo>

namespace ombrel {

void WorkspaceManager::restoreLaunchState() {
    ChangeBatch batch(*this);
    Preferences& preferences = *services_.preferences;
    assign(isSidebarVisible_, preferences.boolValue(kSidebarVisibleKey), kIsSidebarVisible);
    assign(showHiddenFiles_, preferences.boolValue(kShowHiddenFilesKey), kShowHiddenFiles);
    assign(folderIcons_, preferences.textMap(kFolderIconsKey).value_or(QMap<QString, QString>()), kFolderIcons);
    assign(folderColors_, preferences.textMap(kFolderColorsKey).value_or(QMap<QString, QString>()), kFolderColors);
    loadLocations();
    loadRecentFiles();
    if (preferences.text(kLaunchBehaviorKey).value_or(QStringLiteral("lastFile")) == u"newDocument") {
        newUntitledDocument();
    } else {
        restoreLastOpenFile();
    }
}

void WorkspaceManager::loadLocations() {
    const auto bytes = services_.preferences->bytes(kLocationBookmarksKey);
    if (!bytes) return;
    // A list that does not decode stays stored as it is until the list is next saved.
    const auto stored = StoredBookmark::decodeList(*bytes);
    if (!stored) return;
    if (!stored->isEmpty()) {
        for (const StoredBookmark& entry : *stored) {
            const auto resolved = services_.bookmarks->resolveBookmark(entry.bookmarkData);
            if (!resolved) continue;
            QByteArray bookmark = entry.bookmarkData;
            if (resolved->isStale) {
                if (auto renewed = services_.bookmarks->makeBookmark(resolved->path)) bookmark = *renewed;
            }
            if (!services_.access->startAccessing(resolved->path)) continue;
            accessedURLs_.insert(resolved->path);
            const BookmarkedLocation location{entry.id, resolved->path, bookmark, {}, true};
            locations_.append(location);
            markChanged(kLocations);
            // Watched before its tree is listed, so no change falls between the two.
            startWatching(location);
            buildTreeInBackground(location);
            createVaultIndex(location);
        }
        // The usual launch drops and renews nothing: rewriting the same bytes would only cost a synced write
        // of the preferences file. The vault list is written below either way.
        if (encodedLocations() != *bytes) saveLocations();
    }
    writeVaultList();
}

void WorkspaceManager::loadRecentFiles() {
    const auto stored = services_.preferences->bytesList(kRecentBookmarksKey);
    if (!stored) return;
    QList<FilePath> files;
    bool saveAgain = false;
    for (const QByteArray& bookmark : *stored) {
        const auto resolved = services_.bookmarks->resolveBookmark(bookmark);
        if (!resolved) {
            saveAgain = true;
            continue;
        }
        if (resolved->isStale) saveAgain = true;
        // A file inside a location is covered by the location's access; a refused one is listed all the same.
        if (!isCoveredByAccess(resolved->path) && services_.access->startAccessing(resolved->path)) {
            accessedURLs_.insert(resolved->path);
        }
        files.append(resolved->path);
    }
    assign(recentFiles_, files, kRecentFiles);
    if (saveAgain || files.size() < stored->size()) saveRecentFiles();
}

void WorkspaceManager::restoreLastOpenFile() {
    const auto stored = services_.preferences->bytes(kLastOpenFileKey);
    if (!stored) return;
    const auto resolved = services_.bookmarks->resolveBookmark(*stored);
    if (!resolved) return;
    const FilePath& file = resolved->path;
    if (!isCoveredByAccess(file)) {
        if (!services_.access->startAccessing(file)) return;
        accessedURLs_.insert(file);
    }
    if (resolved->isStale) {
        if (auto renewed = services_.bookmarks->makeBookmark(file)) {
            services_.preferences->setBytes(kLastOpenFileKey, *renewed);
        }
    }
    if (QFileInfo::exists(file.path())) openFile(file);
}

}  // namespace ombrel
