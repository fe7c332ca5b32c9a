#include "app/platform/InotifyFolderWatcher.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/FolderWalker.h"
#include "core/sys/ParallelFor.h"
#include "core/sys/PathUtil.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utility>

namespace ombrel {
namespace {

// Roots are watched by their resolved path, so no watch ever needs to follow a link.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// While a root is missing, its nearest existing folder is watched for the next folder on the way coming, or for
// itself going. Links on the way are followed, as the root's path follows them.
constexpr std::uint32_t kLookoutEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

// The deepest folder on the way to `path` that exists: `path` itself when it is one.
std::string nearestFolder(std::string path) {
    while (path != "/" && !folderIdentity(path)) path = sys::parentPath(path);
    return path;
}

// The name, inside `folder`, of the next folder on the way to `path` below it.
std::string nextOnTheWay(const std::string& path, const std::string& folder) {
    const std::string below = sys::pathRelativeTo(path, folder);
    return below.substr(0, below.find('/'));
}

std::string withTrailingSlash(const std::string& folder) { return folder.ends_with('/') ? folder : folder + '/'; }

// Calls `visit(path)` for every entry below `folder` (only the folders when `foldersOnly`), hidden ones
// included. Linked folders are not entered; folders `skip` rejects are neither visited nor entered. Returns
// false as soon as `visit` does.
template <typename Skip, typename Visit>
bool walkBelow(const std::string& folder, bool foldersOnly, const Skip& skip, const Visit& visit) {
    bool stopped = false;
    sys::walkFolder(folder, {.includeHidden = true, .foldersOnly = foldersOnly}, [&](const sys::WalkEntry& entry) {
        const bool isFolder = entry.type == sys::EntryType::folder;
        if (isFolder && skip(entry.path)) return sys::WalkStep::skip;
        if (!visit(entry.path)) {
            stopped = true;
            return sys::WalkStep::stop;
        }
        return sys::WalkStep::next;
    });
    return !stopped;
}

std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t hash = 14695981039346656037ull) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(bytes)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// What a poll compares of one entry: where it is, what it is, its size and its times.
std::uint64_t entryStamp(const std::string& path) {
    struct stat info {};
    std::uint64_t hash = fnv1a(path.data(), path.size());
    if (::lstat(path.c_str(), &info) != 0) return hash;
    for (const auto value : {std::uint64_t(info.st_ino), std::uint64_t(info.st_mode), std::uint64_t(info.st_size),
                             std::uint64_t(info.st_mtim.tv_sec), std::uint64_t(info.st_mtim.tv_nsec),
                             std::uint64_t(info.st_ctim.tv_sec), std::uint64_t(info.st_ctim.tv_nsec)}) {
        hash = fnv1a(&value, sizeof value, hash);
    }
    return hash;
}

void logToDiagnosticLog(const QString& message) { DiagnosticLog::log(toStdString(message)); }

}  // namespace

InotifyFolderWatcher::InotifyFolderWatcher(std::function<void(const QString&)> log)
    : log_(log ? std::move(log) : logToDiagnosticLog),
      inotify_([this](const std::vector<InotifyDescriptor::Event>& events) { handleEvents(events); }),
      lookouts_([this](const std::vector<InotifyDescriptor::Event>& events) { handleLookoutEvents(events); }),
      mountTable_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
    pollTimer_.setInterval(kPollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &InotifyFolderWatcher::poll);
    // A disk that comes back, or a folder mounted over a root, makes no inotify event in the folders it covers.
    if (mountTable_ >= 0) {
        mountNotifier_ = std::make_unique<QSocketNotifier>(mountTable_, QSocketNotifier::Exception);
        connect(mountNotifier_.get(), &QSocketNotifier::activated, this, &InotifyFolderWatcher::mountsChanged);
    }
}

InotifyFolderWatcher::~InotifyFolderWatcher() {
    mountNotifier_.reset();
    if (mountTable_ >= 0) ::close(mountTable_);
}

void InotifyFolderWatcher::setAddWatchForTesting(InotifyDescriptor::AddWatchFunction addWatch) {
    inotify_.setAddWatchForTesting(std::move(addWatch));
}

bool InotifyFolderWatcher::isPolling(const QUuid& locationId) const {
    const auto found = locations_.find(locationId);
    return found != locations_.end() && found->second.polledSnapshot.has_value();
}

void InotifyFolderWatcher::watch(const QUuid& locationId, const FilePath& root) {
    unwatch(locationId);
    // Compared by their real paths, as the folders below a root are.
    appDataFolders_.clear();
    for (const QString& folder : ignoredFolders()) {
        appDataFolders_.push_back(sys::resolvedPath(toNativePath(folder)));
    }
    // The root itself may be a link the user chose; below it, paths are the real ones.
    Location& location = locations_[locationId];
    location.root = sys::resolvedPath(toNativePath(root.path()));
    location.serial = nextSerial_++;
    armRoot(locationId);
    // A root missing now (its disk not yet there, say) is watched once it comes.
    if (location.rootWatch < 0 && !location.polledSnapshot && !folderIdentity(location.root)) seekRoot(locationId);
}

void InotifyFolderWatcher::unwatch(const QUuid& locationId) {
    if (!locations_.contains(locationId)) return;
    dropLookout(locationId);
    locations_.erase(locationId);
    releaseWatches(locationId);
    const bool anyPolling = std::any_of(locations_.begin(), locations_.end(),
                                        [](const auto& entry) { return entry.second.polledSnapshot.has_value(); });
    if (!anyPolling) pollTimer_.stop();
}

void InotifyFolderWatcher::unwatchAll() {
    for (const QUuid& id : locationIds()) unwatch(id);
}

std::vector<QUuid> InotifyFolderWatcher::locationIds() const {
    std::vector<QUuid> ids;
    for (const auto& entry : locations_) ids.push_back(entry.first);
    return ids;
}

std::set<int> InotifyFolderWatcher::watchTree(const QUuid& locationId, const std::string& folder) {
    std::set<int> watches;
    if (isAppDataPath(folder)) return watches;
    using AddedWatches = std::vector<std::pair<int, std::string>>;
    std::atomic<bool> tableFull = false;
    // False once the kernel's watch table is full: nothing more is tried then.
    const auto addWatch = [&](const std::string& path, AddedWatches& added) {
        if (tableFull) return false;
        const auto result = inotify_.addWatch(path, kFolderEvents);
        if (result.watch >= 0) added.emplace_back(result.watch, path);
        else if (result.error == ENOSPC || result.error == EMFILE) tableFull = true;
        return !tableFull.load();  // a folder that vanished or cannot be read is passed over
    };
    const auto skip = [this](const std::string& path) { return isAppDataPath(path); };

    // The folder first, then the tree below each subfolder on a thread of its own: adding watches is mostly
    // kernel time. Only this thread touches the table, once every watch is in.
    AddedWatches folderWatch;
    std::vector<std::string> subfolders;
    if (addWatch(folder, folderWatch)) {
        std::vector<sys::FolderEntry> entries;
        sys::listFolder(folder, entries);
        const std::string prefix = withTrailingSlash(folder);
        for (const sys::FolderEntry& entry : entries) {
            if (entry.type == sys::EntryType::folder && !skip(prefix + entry.name)) subfolders.push_back(prefix + entry.name);
        }
    }
    std::vector<AddedWatches> added(subfolders.size() + 1);
    added[0] = std::move(folderWatch);
    sys::parallelFor(subfolders.size(), sys::usableProcessors(), [&](std::size_t i) {
        AddedWatches& mine = added[i + 1];
        if (!addWatch(subfolders[i], mine)) return;
        walkBelow(subfolders[i], true, skip, [&](const std::string& path) { return addWatch(path, mine); });
    });

    for (const AddedWatches& group : added) {
        for (const auto& [watch, path] : group) {
            WatchedFolder& watched = folders_[watch];
            watched.path = path;
            watched.locations.insert(locationId);
            watches.insert(watch);
        }
    }
    if (tableFull) {
        logWatchLimit(locations_.at(locationId).root);
        startPolling(locationId);
    }
    return watches;
}

std::set<int> InotifyFolderWatcher::armRoot(const QUuid& locationId) {
    const std::set<int> watches = watchTree(locationId, locations_.at(locationId).root);
    Location& location = locations_.at(locationId);
    location.rootWatch = -1;
    if (location.polledSnapshot) return watches;
    for (const int watch : watches) {
        if (folders_.at(watch).path == location.root) location.rootWatch = watch;
    }
    const auto identity = folderIdentity(location.root);
    if (location.rootWatch >= 0 && identity) {
        location.rootIdentity = *identity;
        dropLookout(locationId);
    } else {
        location.rootWatch = -1;
    }
    return watches;
}

void InotifyFolderWatcher::checkRoots() {
    for (const QUuid& id : locationIds()) {
        const Location& location = locations_.at(id);
        if (location.rootWatch < 0) continue;
        // Its watch went (the folder was deleted, moved away or its disk unmounted), or its path leads elsewhere
        // now (a folder above it moved away, another folder was put or mounted in its place).
        const auto root = folders_.find(location.rootWatch);
        if (root == folders_.end() || root->second.path != location.root ||
            folderIdentity(location.root) != location.rootIdentity)
            loseRoot(id);
    }
}

void InotifyFolderWatcher::loseRoot(const QUuid& locationId) {
    Location& location = locations_.at(locationId);
    location.rootWatch = -1;
    // Watches left below it would report a folder that is now elsewhere, or on a disk that is gone.
    releaseWatches(locationId);
    location.pending = FolderChanges::all();
    openWindow(locationId);
    seekRoot(locationId);
}

void InotifyFolderWatcher::seekRoot(const QUuid& locationId) {
    dropLookout(locationId);
    Location& location = locations_.at(locationId);
    // Each turn finds the way a folder longer, unless folders on it come and go meanwhile.
    for (int turn = 0; turn < 100; ++turn) {
        const std::string folder = nearestFolder(location.root);
        if (folder == location.root) {
            armRoot(locationId);
            if (location.rootWatch < 0 && !location.polledSnapshot && !folderIdentity(location.root))
                continue;  // gone again meanwhile
            location.pending = FolderChanges::all();
            openWindow(locationId);
            return;
        }
        const auto added = lookouts_.addWatch(folder, kLookoutEvents);
        if (added.watch < 0) {
            if (added.error == ENOENT || added.error == ENOTDIR) continue;  // gone meanwhile
            if (added.error == ENOSPC || added.error == EMFILE) logWatchLimit(location.root);
            break;
        }
        lookoutWatches_[added.watch].insert(locationId);
        location.lookout = added.watch;
        location.lookoutFolder = folder;
        // What came on the way while the watch was being added made no event in it.
        if (nearestFolder(location.root) == folder) return;
        dropLookout(locationId);
    }
    // Nothing on the way can be watched: polling notices the root's return.
    startPolling(locationId);
}

void InotifyFolderWatcher::dropLookout(const QUuid& locationId) {
    Location& location = locations_.at(locationId);
    const auto found = lookoutWatches_.find(std::exchange(location.lookout, -1));
    if (found == lookoutWatches_.end()) return;
    found->second.erase(locationId);
    if (!found->second.empty()) return;
    lookouts_.removeWatch(found->first);
    lookoutWatches_.erase(found);
}

void InotifyFolderWatcher::handleLookoutEvents(const std::vector<InotifyDescriptor::Event>& events) {
    std::set<QUuid> waiting;  // the locations whose way changed
    for (const auto& event : events) {
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& [watch, ids] : lookoutWatches_) waiting.insert(ids.begin(), ids.end());
            continue;
        }
        const auto found = lookoutWatches_.find(event.watch);
        if (found == lookoutWatches_.end()) continue;  // dropped a moment ago
        for (const QUuid& id : found->second) {
            const Location& location = locations_.at(id);
            // A name on the way to the root, or the watched folder itself moving or going.
            if (event.name.empty() || event.name == nextOnTheWay(location.root, location.lookoutFolder))
                waiting.insert(id);
        }
        if (event.mask & IN_IGNORED) {
            for (const QUuid& id : found->second) locations_.at(id).lookout = -1;
            lookoutWatches_.erase(found);
        }
    }
    for (const QUuid& id : waiting) {
        const auto found = locations_.find(id);
        if (found != locations_.end() && !found->second.polledSnapshot) seekRoot(id);
    }
}

void InotifyFolderWatcher::mountsChanged() {
    for (const QUuid& id : locationIds()) {
        if (locations_.at(id).lookout >= 0) seekRoot(id);
    }
    checkRoots();
}

void InotifyFolderWatcher::releaseWatches(const QUuid& locationId, const std::set<int>& keep) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (!keep.contains(it->first) && it->second.locations.erase(locationId) && it->second.locations.empty()) {
            inotify_.removeWatch(it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyFolderWatcher::forgetTree(const std::string& folder) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (sys::isInsideRoot(it->second.path, folder)) {
            inotify_.removeWatch(it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyFolderWatcher::handleEvents(const std::vector<InotifyDescriptor::Event>& events) {
    for (const auto& event : events) handleEvent(event);
    checkRoots();
}

void InotifyFolderWatcher::handleEvent(const InotifyDescriptor::Event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        refreshEverything();
        return;
    }
    const auto found = folders_.find(event.watch);
    if (found == folders_.end()) return;  // a watch released a moment ago
    if (event.mask & IN_IGNORED) {
        folders_.erase(found);  // the folder is gone; its parent reported that
        return;
    }
    const std::string folder = found->second.path;
    const std::set<QUuid> affected = found->second.locations;
    const std::string path = event.name.empty() ? folder : sys::appendingPathComponent(folder, event.name);
    if (isAppDataPath(path)) return;

    if (event.mask & IN_MOVE_SELF) {
        // A subfolder's move is handled through its parent's events, which may already have watched it at its
        // new place; only a location's root has no watched parent.
        const bool isRoot = std::any_of(locations_.begin(), locations_.end(),
                                        [&](const auto& entry) { return entry.second.root == folder; });
        if (isRoot) forgetTree(folder);
    } else if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM)) {
        forgetTree(path);
    } else if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
        // Whatever the new folder already holds is picked up by the batch this event opens.
        for (const QUuid& id : affected) {
            if (locations_.contains(id) && !isPolling(id)) watchTree(id, path);
        }
    }
    for (const QUuid& id : affected) record(id, path);
}

void InotifyFolderWatcher::record(const QUuid& locationId, const std::string& path) {
    const auto found = locations_.find(locationId);
    if (found == locations_.end()) return;
    Location& location = found->second;
    const std::string relative = sys::pathRelativeTo(path, location.root);
    // The root itself changed (it was moved, removed or its access changed): nothing can be narrowed.
    if (relative.empty() || !sys::isInsideRoot(path, location.root)) location.pending = FolderChanges::all();
    else location.pending.add(fromNativePath(relative));
    openWindow(locationId);
}

void InotifyFolderWatcher::refreshEverything() {
    // Events were lost, folder creations among them: walk every tree again and drop watches that went stale.
    for (const QUuid& id : locationIds()) {
        const auto found = locations_.find(id);
        if (found == locations_.end()) continue;
        if (!found->second.polledSnapshot) {
            const std::set<int> current = armRoot(id);
            if (!isPolling(id)) releaseWatches(id, current);
        }
        found->second.pending = FolderChanges::all();
        openWindow(id);
    }
}

void InotifyFolderWatcher::openWindow(const QUuid& locationId) {
    const auto found = locations_.find(locationId);
    if (found == locations_.end() || found->second.windowOpen) return;
    found->second.windowOpen = true;
    const std::uint64_t serial = found->second.serial;
    QTimer::singleShot(kBatchWindow, this, [this, locationId, serial] { closeWindow(locationId, serial); });
}

void InotifyFolderWatcher::closeWindow(const QUuid& locationId, std::uint64_t serial) {
    const auto found = locations_.find(locationId);
    if (found == locations_.end() || found->second.serial != serial) return;  // unwatched meanwhile
    found->second.windowOpen = false;
    emit batchReady(locationId, std::exchange(found->second.pending, FolderChanges()));
}

void InotifyFolderWatcher::logWatchLimit(const std::string& root) {
    if (loggedWatchLimit_) return;
    loggedWatchLimit_ = true;
    log_("Folder watch limit reached; polling for changes in: " + toQString(root));
}

void InotifyFolderWatcher::startPolling(const QUuid& locationId) {
    Location& location = locations_.at(locationId);
    if (location.polledSnapshot) return;
    location.rootWatch = -1;
    dropLookout(locationId);
    releaseWatches(locationId);
    location.pending = FolderChanges::all();  // what the watches lost cannot be told apart
    location.polledSnapshot = snapshot(location.root);
    pollTimer_.start();
}

void InotifyFolderWatcher::poll() {
    for (const QUuid& id : locationIds()) {
        const auto found = locations_.find(id);  // a receiver of an earlier batch may have unwatched it
        if (found == locations_.end() || !found->second.polledSnapshot) continue;
        const std::uint64_t now = snapshot(found->second.root);
        if (now == *found->second.polledSnapshot) continue;
        found->second.polledSnapshot = now;
        emit batchReady(id, FolderChanges::all());
    }
}

bool InotifyFolderWatcher::isAppDataPath(const std::string& path) const {
    for (const auto& folder : appDataFolders_)
        if (sys::isInsideRoot(path, folder)) return true;
    return false;
}

std::uint64_t InotifyFolderWatcher::snapshot(const std::string& root) const {
    // Order-independent, so listing order does not matter; the root's own stamp notices its removal.
    std::uint64_t sum = entryStamp(root);
    walkBelow(
        root, false, [this](const std::string& path) { return isAppDataPath(path); },
        [&sum](const std::string& path) {
            sum += entryStamp(path);
            return true;
        });
    return sum;
}

}  // namespace ombrel
