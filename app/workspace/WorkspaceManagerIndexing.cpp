// Keeping each location current: its folder watch reports batches of changes, and every batch rebuilds the
// location's whole tree here on the main thread and queues one indexing pass in the background. The core runs
// one pass of a vault at a time and merges requests that arrive during a pass into one more.
// vaultIndexRevision moves when a store is added or removed and when each pass ends.
#include "app/workspace/WorkspaceManager.h"

#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace ombrel {
namespace {

// A pass over a root that is gone or unreadable would find no notes and empty the index.
bool canListRoot(const std::string& root) {
    const QFileInfo info(toQString(root));
    return info.isDir() && info.isReadable() && info.isExecutable();
}

}  // namespace

void WorkspaceManager::startWatching(const BookmarkedLocation& location) {
    ChangeBatch batch(*this);
    if (!folderWatcher_) return;
    folderWatcher_->watch(location.id, location.url);
    fsStreams_.insert(location.id);
    markChanged(kFsStreams);
}

void WorkspaceManager::stopWatching(const QUuid& locationID) {
    ChangeBatch batch(*this);
    if (!fsStreams_.remove(locationID)) return;
    folderWatcher_->unwatch(locationID);
    markChanged(kFsStreams);
}

void WorkspaceManager::stopAllWatching() {
    ChangeBatch batch(*this);
    for (const QUuid& id : QList<QUuid>(fsStreams_.begin(), fsStreams_.end())) stopWatching(id);
}

void WorkspaceManager::refreshLocation(const QUuid& locationID) {
    ChangeBatch batch(*this);
    const auto position = indexOfLocation(locationID);
    if (!position) return;
    BookmarkedLocation& location = locations_[*position];
    location.fileTree = FileNode::buildTree(location.url, showHiddenFiles_);
    markChanged(kLocations);
    reindexInBackground(vaultIndexFor(locationID));
}

void WorkspaceManager::createVaultIndex(const BookmarkedLocation& location) {
    ChangeBatch batch(*this);
    std::shared_ptr<VaultIndex> store;
    try {
        store = services_.openVaultIndex(location.url);
    } catch (...) {
    }
    if (!store) {
        log("Failed to create vault index for: " + location.url.fileName());
        return;
    }
    vaultIndexes_.emplace_back(location.id, store);
    bumpVaultIndexRevision();
    reindexInBackground(store);
}

void WorkspaceManager::reindexInBackground(const std::shared_ptr<VaultIndex>& store) {
    const bool includeHidden = showHiddenFiles_;
    const std::weak_ptr<VaultIndex> weakStore = store;
    const QPointer<WorkspaceManager> self(this);  // read only on the main thread
    ++passesInFlight_;
    QThreadPool::globalInstance()->start([weakStore, self, includeHidden] {
        if (const auto running = weakStore.lock(); running && canListRoot(running->rootURL())) {
            running->indexAllFiles(includeHidden);
        }
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [self] { if (self) self->finishPass(); }, Qt::QueuedConnection);
        }
    });
}

void WorkspaceManager::finishPass() {
    ChangeBatch batch(*this);
    --passesInFlight_;
    bumpVaultIndexRevision();
}

void WorkspaceManager::reindexAll() {
    for (const auto& [id, store] : vaultIndexes_) reindexInBackground(store);
}

void WorkspaceManager::toggleShowHiddenFiles() {
    ChangeBatch batch(*this);
    assign(showHiddenFiles_, !showHiddenFiles_, kShowHiddenFiles);
    services_.preferences->setBool(kShowHiddenFilesKey, showHiddenFiles_);
    for (BookmarkedLocation& location : locations_) {
        location.fileTree = FileNode::buildTree(location.url, showHiddenFiles_);
        markChanged(kLocations);
    }
    reindexAll();
}

std::shared_ptr<VaultIndex> WorkspaceManager::vaultIndexFor(const QUuid& locationID) const {
    for (const auto& [id, store] : vaultIndexes_) {
        if (id == locationID) return store;
    }
    return nullptr;
}

}  // namespace ombrel
