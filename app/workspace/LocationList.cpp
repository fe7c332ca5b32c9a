/*
 * Carries a folder through its life as a location. addLocation() and restoreLocations() both end
 * in attach(), which creates the index at once and leaves the watch and the first tree to
 * startWork(), called through the background work's afterLaunch(). From then on the watcher's
 * batches enter through refreshLocation(), which asks for a tree update and an index pass, and
 * finished trees come back through adoptTree(). Since these calls arrive later, each looks its
 * location up by id again and does nothing once it is gone. Changed fields are reported through
 * changes_, whose notifiers the constructor sets.
 */
#include "app/workspace/LocationList.h"

#include "app/platform/BackgroundWork.h"
#include "app/workspace/StoredBookmark.h"
#include "app/workspace/VaultListFile.h"

#include <QFileInfo>

#include <utility>

namespace ombrel {

LocationList::LocationList(WorkspaceChanges& changes, const WorkspaceServices& services, AccessLedger& access,
                           Documents documents, QObject* parent)
    : QObject(parent),
      changes_(changes),
      services_(services),
      access_(access),
      documents_(std::move(documents)),
      trees_(*services.background),
      indexDriver_(
          changes, services, [this] { return showHiddenFiles_; }, [this] { return vaultsInSidebarOrder(); }) {
    changes_.setNotifier(WorkspaceField::locations, [this] { emit locationsChanged(); });
    changes_.setNotifier(WorkspaceField::isSidebarVisible, [this] { emit isSidebarVisibleChanged(); });
    changes_.setNotifier(WorkspaceField::showHiddenFiles, [this] { emit showHiddenFilesChanged(); });
    changes_.setNotifier(WorkspaceField::fsStreams, [this] { emit fsStreamsChanged(); });
    connect(&trees_, &FolderTrees::treeBuilt, this, &LocationList::adoptTree);
    if (services_.makeFolderWatcher) folderWatcher_ = services_.makeFolderWatcher();
    if (folderWatcher_) {
        // The app's own index and log writes change with every pass: reported, they would turn a vault that holds
        // them into an endless loop of passes.
        if (services_.appDataFolders) folderWatcher_->setIgnoredFolders(services_.appDataFolders());
        // A batch is handled after whatever the main thread is doing now, and not at all once the location
        // is gone.
        connect(folderWatcher_.get(), &FolderWatcher::batchReady, this,
                [this](const QUuid& locationID, const FolderChanges& changes) { refreshLocation(locationID, changes); },
                Qt::QueuedConnection);
    }
}

LocationList::~LocationList() {
    // Each store closes when its last holder, possibly a running pass, lets go of it.
    indexDriver_.clear();
    // Not stopAllWatching(): that marks fsStreams as changed, which would report to observers
    // during destruction.
    if (folderWatcher_) folderWatcher_->unwatchAll();
}

void LocationList::setSidebarVisible(bool visible) {
    WorkspaceChanges::Batch batch(changes_);
    changes_.assign(isSidebarVisible_, visible, WorkspaceField::isSidebarVisible);
}

bool LocationList::addLocation(const FilePath& folder) {
    WorkspaceChanges::Batch batch(changes_);
    for (const BookmarkedLocation& existing : std::as_const(locations_)) {
        if (existing.url == folder) return false;
    }
    // Access is taken after the bookmark is made, so a folder that cannot be bookmarked leaves no
    // access to give back. Nothing joins the list until both have succeeded.
    const auto bookmark = services_.bookmarks->makeBookmark(folder);
    if (!bookmark) {
        services_.logLine("Failed to create bookmark for location: " + folder.path());
        return false;
    }
    if (!access_.start(folder)) {
        services_.logLine("Failed to access location: " + folder.path());
        return false;
    }
    const BookmarkedLocation location{QUuid::createUuid(), folder, *bookmark, {}, true};
    locations_.append(location);
    changes_.mark(WorkspaceField::locations);
    saveLocations();
    attach(location);
    services_.logLine("Added location: " + folder.fileName());
    return true;
}

void LocationList::attach(const BookmarkedLocation& location) {
    // Entered before afterLaunch() is called: startWork() ignores an id it does not find here, so
    // a call that came at once would otherwise start nothing.
    waitingForLaunch_.insert(location.id);
    services_.background->afterLaunch(this, [this, id = location.id] { startWork(id); });
    indexDriver_.createVaultIndex(location);
}

void LocationList::startWork(const QUuid& locationID) {
    if (!waitingForLaunch_.remove(locationID)) return;  // removed meanwhile
    const auto position = indexOfLocation(locationID);
    if (!position) return;
    WorkspaceChanges::Batch batch(changes_);
    // A copy, so that the calls below do not depend on the record staying where it is in the list.
    const BookmarkedLocation location = locations_[*position];
    // Watched before its tree is listed, so no change falls between the two.
    startWatching(location);
    trees_.build(location.id, location.url, showHiddenFiles_);
}

void LocationList::removeLocation(const BookmarkedLocation& location) {
    WorkspaceChanges::Batch batch(changes_);
    const QUuid id = location.id;  // the record may live in locations_
    const FilePath url = location.url;
    // Watch, tree and index are let go before access to the folder is given back. A location still
    // waiting for the launch has no watch to stop; taking its id out of waitingForLaunch_ makes
    // the later startWork() return.
    stopWatching(id);
    waitingForLaunch_.remove(id);
    trees_.forget(id);
    indexDriver_.removeVaultIndex(id);
    access_.stop(url);
    if (locations_.removeIf([&](const BookmarkedLocation& l) { return l.id == id; }) > 0) {
        changes_.mark(WorkspaceField::locations);
    }
    saveLocations();
}

// Holds only ids and bookmarks, in sidebar order; paths are resolved from the bookmarks again at
// the next start. restoreLocations() also compares this value with the stored bytes to see whether
// anything changed.
QByteArray LocationList::encodedLocations() const {
    QList<StoredBookmark> stored;
    for (const BookmarkedLocation& location : std::as_const(locations_)) {
        stored.append(StoredBookmark{location.id, location.bookmarkData});
    }
    return StoredBookmark::encodeList(stored);
}

void LocationList::saveLocations() {
    services_.preferences->setBytes(kLocationBookmarksKey, encodedLocations());
    writeVaultList();
}

void LocationList::writeVaultList() {
    // Both a missing function and a function that returns no path mean that no list is written.
    const auto path = services_.vaultListPath ? services_.vaultListPath() : std::nullopt;
    if (!path) return;
    QStringList roots;
    for (const BookmarkedLocation& location : std::as_const(locations_)) roots << location.url.path();
    VaultListFile::write(*path, roots);
}

void LocationList::showOpenPanel() {
    WorkspaceChanges::Batch batch(changes_);
    if (!services_.openPanel) return;
    std::optional<FilePath> chosen;
    const std::optional<FilePath> folder = documents_.panelFolder ? documents_.panelFolder() : std::nullopt;
    changes_.runModal([&] { chosen = services_.openPanel->run(folder); });
    if (!chosen || chosen->isEmpty()) return;

    // Whatever is not an existing folder goes to openFile(), a path that has vanished since it was
    // chosen included.
    if (!QFileInfo(chosen->path()).isDir()) {
        documents_.openFile(*chosen);
        return;
    }
    // Checked here although addLocation() checks too: its false does not tell a folder already
    // listed from one that failed. A listed folder ends the call here, with neither the sidebar
    // nor the app brought up.
    for (const BookmarkedLocation& existing : std::as_const(locations_)) {
        if (existing.url == *chosen) return;
    }
    addLocation(*chosen);
    // Also when the folder could not be added.
    QMetaObject::invokeMethod(this, &LocationList::revealSidebar, Qt::QueuedConnection);
    // Runs before revealSidebar(), which is queued and waits for the event loop.
    documents_.bringAppToFront();
}

void LocationList::revealSidebar() {
    WorkspaceChanges::Batch batch(changes_);
    // Emitted before the flag changes, so the shell hears the request for the pane ahead of
    // isSidebarVisibleChanged.
    emit sidebarPaneRequested();
    changes_.assign(isSidebarVisible_, true, WorkspaceField::isSidebarVisible);
    services_.preferences->setBool(kSidebarVisibleKey, true);
}

// The position holds only until the list changes: removing an earlier location shifts it, so work
// that comes back later must ask again by id.
std::optional<qsizetype> LocationList::indexOfLocation(const QUuid& id) const {
    for (qsizetype i = 0; i < locations_.size(); ++i) {
        if (locations_[i].id == id) return i;
    }
    return std::nullopt;
}

void LocationList::startWatching(const BookmarkedLocation& location) {
    WorkspaceChanges::Batch batch(changes_);
    if (!folderWatcher_) return;
    folderWatcher_->watch(location.id, location.url);
    fsStreams_.insert(location.id);
    changes_.mark(WorkspaceField::fsStreams);
}

void LocationList::stopWatching(const QUuid& locationID) {
    WorkspaceChanges::Batch batch(changes_);
    // An id gets into fsStreams_ only after startWatching() found a watcher, so folderWatcher_
    // needs no null check below.
    if (!fsStreams_.remove(locationID)) return;
    folderWatcher_->unwatch(locationID);
    changes_.mark(WorkspaceField::fsStreams);
}

void LocationList::stopAllWatching() {
    WorkspaceChanges::Batch batch(changes_);
    // Walks a copy of the ids, since stopWatching() removes each from fsStreams_ during the loop.
    for (const QUuid& id : QList<QUuid>(fsStreams_.begin(), fsStreams_.end())) stopWatching(id);
}

void LocationList::refreshLocation(const QUuid& locationID, const FolderChanges& changes) {
    WorkspaceChanges::Batch batch(changes_);
    const auto position = indexOfLocation(locationID);
    if (!position) return;
    const BookmarkedLocation& location = locations_[*position];
    // The present tree goes along as the base for the changes; the result arrives later through
    // adoptTree().
    trees_.update(locationID, location.url, location.fileTree, changes, showHiddenFiles_);
    indexDriver_.reindexLocation(locationID, changes);
}

void LocationList::adoptTree(const QUuid& locationID, const QList<FileNode>& tree) {
    WorkspaceChanges::Batch batch(changes_);
    const auto position = indexOfLocation(locationID);
    if (!position) return;
    // Replacing a tree counts as a change even when it came out the same.
    locations_[*position].fileTree = tree;
    changes_.mark(WorkspaceField::locations);
}

void LocationList::toggleShowHiddenFiles() {
    WorkspaceChanges::Batch batch(changes_);
    // Set before the builds and passes below are asked for: the index driver reads the flag
    // through the callback given to it in the constructor, and would otherwise see the old
    // setting.
    changes_.assign(showHiddenFiles_, !showHiddenFiles_, WorkspaceField::showHiddenFiles);
    services_.preferences->setBool(kShowHiddenFilesKey, showHiddenFiles_);
    for (const BookmarkedLocation& location : std::as_const(locations_)) {
        trees_.build(location.id, location.url, showHiddenFiles_);
    }
    indexDriver_.reindexAll();
}

std::vector<std::shared_ptr<VaultIndex>> LocationList::vaultsInSidebarOrder() const {
    std::vector<std::shared_ptr<VaultIndex>> ordered;
    for (const BookmarkedLocation& location : locations_) {
        // A location without an index is skipped, so positions here need not match locations_:
        // with three locations and no index for the second, entry 1 is the third location's. The
        // shared pointers keep the indexes alive for the caller even if a location is removed
        // meanwhile.
        if (auto index = indexDriver_.vaultIndexFor(location.id)) ordered.push_back(std::move(index));
    }
    return ordered;
}

// Only sets the fields; unlike toggleShowHiddenFiles() it rebuilds no tree and queues no pass. It
// therefore has to run before the first trees are built, or they keep the setting they were built
// with.
void LocationList::restoreFlags() {
    WorkspaceChanges::Batch batch(changes_);
    Preferences& preferences = *services_.preferences;
    changes_.assign(isSidebarVisible_, preferences.boolValue(kSidebarVisibleKey), WorkspaceField::isSidebarVisible);
    changes_.assign(showHiddenFiles_, preferences.boolValue(kShowHiddenFilesKey), WorkspaceField::showHiddenFiles);
}

void LocationList::restoreLocations() {
    WorkspaceChanges::Batch batch(changes_);
    const auto bytes = services_.preferences->bytes(kLocationBookmarksKey);
    if (!bytes) return;
    // A list that does not decode stays stored as it is until the list is next saved.
    const auto stored = StoredBookmark::decodeList(*bytes);
    if (!stored) return;
    if (!stored->isEmpty()) {
        for (const StoredBookmark& entry : *stored) {
            const auto resolved = services_.bookmarks->resolveBookmark(entry.bookmarkData);
            // An entry that does not resolve, or whose folder cannot be accessed below, is left
            // out of the list, and the comparison after the loop then stores the list without it.
            if (!resolved) continue;
            QByteArray bookmark = entry.bookmarkData;
            if (resolved->isStale) {
                // When renewing fails, the stale bookmark is kept, as it did resolve this time.
                if (auto renewed = services_.bookmarks->makeBookmark(resolved->path)) bookmark = *renewed;
            }
            if (!access_.start(resolved->path)) continue;
            // The stored id is kept, so a location has the same id from run to run.
            const BookmarkedLocation location{entry.id, resolved->path, bookmark, {}, true};
            locations_.append(location);
            changes_.mark(WorkspaceField::locations);
            attach(location);
        }
        // The usual launch drops and renews nothing: rewriting the same bytes would only cost a synced write
        // of the preferences file. The vault list is written below either way.
        if (encodedLocations() != *bytes) saveLocations();
    }
    // Reached for a decoded list that is empty too, so that the file does not go on naming earlier
    // roots.
    writeVaultList();
}


}  // namespace ombrel
