// Keeping each location current: its folder watch reports batches of changes, and every batch rebuilds the
// location's whole tree here on the main thread and queues one indexing pass in the background (the trees of
// the locations restored at launch are built in the background too). The core runs one pass of a vault at a
// time and merges requests that arrive during a pass into one more.
// vaultIndexRevision moves when a store is added or removed and when each pass ends.
// The embedding passes follow their own schedule: a first one shortly after launch, then one a while after each
// ended, on a thread of their own below the interface's priority.
#include "app/workspace/WorkspaceManager.h"

#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"
#include "core/sys/PathUtil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace ombrel {
namespace {

// A pass over a root that is gone or unreadable would find no notes and empty the index.
bool canListRoot(const std::string& root) {
    const QFileInfo info(toQString(root));
    return info.isDir() && info.isReadable() && info.isExecutable();
}

// How far below normal priority passes run (a niceness step).
constexpr int kBackgroundNiceness = 10;

// Passes are background work: they run below the interface's priority, so the window, launching and typing
// stay responsive while large vaults are indexed. A thread's niceness is its own on Linux and the threads a
// pass starts inherit it; running the pass on a thread of its own leaves the shared pool's threads as they were.
template <typename Work>
void runInBackgroundPriority(const Work& work) {
    std::thread([&work] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
        work();
    }).join();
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
    setFileTree(location, FileNode::buildTree(location.url, showHiddenFiles_));
    reindexInBackground(vaultIndexFor(locationID));
}

void WorkspaceManager::setFileTree(BookmarkedLocation& location, QList<FileNode> tree) {
    pendingTreeBuilds_.remove(location.id);
    location.fileTree = std::move(tree);
    markChanged(kLocations);
}

void WorkspaceManager::buildTreeInBackground(const BookmarkedLocation& location) {
    const quint64 build = ++lastTreeBuild_;
    pendingTreeBuilds_.insert(location.id, build);
    const QPointer<WorkspaceManager> self(this);  // read only on the main thread
    // Ahead of queued passes: a first pass over a large vault can take minutes, the tree a fraction of a second.
    constexpr int kAheadOfPasses = 1;
    QThreadPool::globalInstance()->start(
        [self, id = location.id, url = location.url, includeHidden = showHiddenFiles_, build] {
            QList<FileNode> tree = FileNode::buildTree(url, includeHidden);
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app, [self, id, build, tree = std::move(tree)]() mutable {
                        if (self) self->adoptTree(id, build, std::move(tree));
                    }, Qt::QueuedConnection);
            }
        },
        kAheadOfPasses);
}

void WorkspaceManager::adoptTree(const QUuid& locationID, quint64 build, QList<FileNode> tree) {
    ChangeBatch batch(*this);
    if (pendingTreeBuilds_.value(locationID) != build) return;  // a newer tree replaced it
    const auto position = indexOfLocation(locationID);
    if (!position) {
        pendingTreeBuilds_.remove(locationID);
        return;
    }
    setFileTree(locations_[*position], std::move(tree));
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
            runInBackgroundPriority([&] { running->indexAllFiles(includeHidden); });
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
        setFileTree(location, FileNode::buildTree(location.url, showHiddenFiles_));
    }
    reindexAll();
}

std::vector<std::shared_ptr<VaultIndex>> WorkspaceManager::vaultsInSidebarOrder() const {
    std::vector<std::shared_ptr<VaultIndex>> ordered;
    for (const BookmarkedLocation& location : locations_) {
        if (auto index = vaultIndexFor(location.id)) ordered.push_back(std::move(index));
    }
    return ordered;
}

void WorkspaceManager::startEmbeddingSchedule() {
    scheduleEmbeddingPass(services_.embeddingSchedule.firstPassMs, QStringLiteral("initial"));
}

void WorkspaceManager::scheduleEmbeddingPass(int delayMs, const QString& reason) {
    embeddingTimer_.disconnect();
    connect(&embeddingTimer_, &QTimer::timeout, this, [this, reason] {
        // The next periodic pass is counted from the end of this one.
        auto* once = new QMetaObject::Connection;
        *once = connect(this, &WorkspaceManager::embeddingPassFinished, this, [this, once, reason](const QString& done) {
            if (done != reason) return;
            disconnect(*once);
            delete once;
            scheduleEmbeddingPass(services_.embeddingSchedule.periodMs, QStringLiteral("periodic"));
        });
        reindexEmbeddings(reason);
    });
    embeddingTimer_.start(delayMs);
}

void WorkspaceManager::reindexEmbeddings(const QString& reason) {
    std::vector<std::shared_ptr<VaultIndex>> vaults = vaultsInSidebarOrder();
    if (vaults.empty()) {
        QMetaObject::invokeMethod(this, [this, reason] { emit embeddingPassFinished(reason); }, Qt::QueuedConnection);
        return;
    }
    const QPointer<WorkspaceManager> self(this);  // read only on the main thread
    embeddingPool_.start([self, reason, vaults = std::move(vaults), embed = services_.embedMissing] {
        std::vector<std::pair<QString, std::int64_t>> counts;
        for (const std::shared_ptr<VaultIndex>& index : vaults) {
            std::int64_t embedded = 0;
            try {
                embedded = embed(*index);
            } catch (...) {
                embedded = 0;  // the index logs its own failures
            }
            counts.emplace_back(toQString(sys::lastPathComponent(index->rootURL())), embedded);
        }
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [self, reason, counts] { if (self) self->finishEmbeddingPass(reason, counts); }, Qt::QueuedConnection);
        }
    });
}

void WorkspaceManager::finishEmbeddingPass(const QString& reason,
                                           const std::vector<std::pair<QString, std::int64_t>>& counts) {
    for (const auto& [folder, embedded] : counts) {
        if (embedded > 0) log(QStringLiteral("Embeddings (%1): embedded %2 files in %3").arg(reason).arg(embedded).arg(folder));
    }
    emit embeddingPassFinished(reason);
}

std::shared_ptr<VaultIndex> WorkspaceManager::vaultIndexFor(const QUuid& locationID) const {
    for (const auto& [id, store] : vaultIndexes_) {
        if (id == locationID) return store;
    }
    return nullptr;
}

}  // namespace ombrel
