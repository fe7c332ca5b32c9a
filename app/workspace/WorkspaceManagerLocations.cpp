// Locations: the folders of the sidebar. Each is bookmarked and accessed when added, stored with the list of
// locations, listed in the vault list file for ParvaneMCP, and watched and indexed while it exists.
#include "app/workspace/WorkspaceManager.h"

#include "app/workspace/StoredBookmark.h"
#include "app/workspace/VaultListFile.h"

#include <QFileInfo>

namespace ombrel {

// Everything that can refuse the folder comes before the first change of state: a duplicate, a
// failed bookmark or a failed access returns false with the list and the stored data untouched.
bool WorkspaceManager::addLocation(const FilePath& folder) {
    ChangeBatch batch(*this);
    for (const BookmarkedLocation& existing : std::as_const(locations_)) {
        if (existing.url == folder) return false;
    }
    const auto bookmark = services_.bookmarks->makeBookmark(folder);
    if (!bookmark) {
        log("Failed to create bookmark for location: " + folder.path());
        return false;
    }
    if (!services_.access->startAccessing(folder)) {
        log("Failed to access location: " + folder.path());
        return false;
    }
    accessedURLs_.insert(folder);

    // The tree is built here on the calling thread, so the location enters the list with its tree
    // already filled.
    const BookmarkedLocation location{QUuid::createUuid(), folder, *bookmark,
                                      FileNode::buildTree(folder, showHiddenFiles_), true};
    locations_.append(location);
    markChanged(kLocations);
    saveLocations();
    startWatching(location);
    // A store that can't be opened is only logged: the location stays, watched but without an
    // index, and the result is still true.
    createVaultIndex(location);
    log("Added location: " + folder.fileName());
    return true;
}

void WorkspaceManager::removeLocation(const BookmarkedLocation& location) {
    ChangeBatch batch(*this);
    const QUuid id = location.id;  // the record may live in locations_
    const FilePath url = location.url;
    stopWatching(id);
    // A queued indexing pass holds only a weak reference and skips the store once the last owner
    // is gone; a running one keeps it alive until it ends.
    std::erase_if(vaultIndexes_, [&](const auto& entry) { return entry.first == id; });
    bumpVaultIndexRevision();
    // The set's answer pairs each stop with an access started earlier, so a folder not recorded
    // there is not stopped.
    if (accessedURLs_.remove(url)) services_.access->stopAccessing(url);
    if (locations_.removeIf([&](const BookmarkedLocation& l) { return l.id == id; }) > 0) markChanged(kLocations);
    saveLocations();
}

// Only id and bookmark are stored, in list order; the path and the tree are left out.
QByteArray WorkspaceManager::encodedLocations() const {
    QList<StoredBookmark> stored;
    for (const BookmarkedLocation& location : std::as_const(locations_)) {
        stored.append(StoredBookmark{location.id, location.bookmarkData});
    }
    return StoredBookmark::encodeList(stored);
}

void WorkspaceManager::saveLocations() {
    services_.preferences->setBytes(kLocationBookmarksKey, encodedLocations());
    writeVaultList();
}

// Removing the last location still writes, with an empty list, so a reader doesn't keep seeing the
// removed folder.
void WorkspaceManager::writeVaultList() {
    const auto path = services_.vaultListPath ? services_.vaultListPath() : std::nullopt;
    if (!path) return;
    QStringList roots;
    for (const BookmarkedLocation& location : std::as_const(locations_)) roots << location.url.path();
    VaultListFile::write(*path, roots);
}

// With /home/u/notes accessed, /home/u/notes/a.md matches through the added slash.
bool WorkspaceManager::isCoveredByAccess(const FilePath& path) const {
    const QString& target = path.path();
    for (const FilePath& accessed : accessedURLs_) {
        // Exact text: a sibling "rootX" or a differently cased path is not covered.
        if (target == accessed.path() || target.startsWith(accessed.path() + u'/')) return true;
    }
    return false;
}

void WorkspaceManager::showOpenPanel() {
    ChangeBatch batch(*this);
    if (!services_.openPanel) return;
    std::optional<FilePath> chosen;
    runModal([&] { chosen = services_.openPanel->run(); });
    if (!chosen || chosen->isEmpty()) return;

    if (!QFileInfo(chosen->path()).isDir()) {
        openFile(*chosen);
        return;
    }
    // Checked here as well as in addLocation, whose false would not tell a duplicate from a
    // failure: a duplicate ends here, without revealing the sidebar.
    for (const BookmarkedLocation& existing : std::as_const(locations_)) {
        if (existing.url == *chosen) return;
    }
    addLocation(*chosen);
    // Also when the folder could not be added.
    QMetaObject::invokeMethod(this, &WorkspaceManager::revealSidebar, Qt::QueuedConnection);
    bringAppToFront();
}

// The pane request goes out at once, before the visibility changes; the field's own signal waits
// for the outermost batch to end.
void WorkspaceManager::revealSidebar() {
    ChangeBatch batch(*this);
    emit sidebarPaneRequested();
    assign(isSidebarVisible_, true, kIsSidebarVisible);
    services_.preferences->setBool(kSidebarVisibleKey, true);
}

// The position holds only until the list changes, so look it up again by id after any removal.
std::optional<qsizetype> WorkspaceManager::indexOfLocation(const QUuid& id) const {
    for (qsizetype i = 0; i < locations_.size(); ++i) {
        if (locations_[i].id == id) return i;
    }
    return std::nullopt;
}

}  // namespace ombrel
