// FolderWatcher on inotify: one descriptor for every location, one watch per folder (shared when locations
// overlap), folders that appear are watched as they come. Symbolically linked subfolders are never entered, so
// links cannot make a loop, and nothing at or below an ignored folder is watched, so the app's own index and log
// writes never look like changes to a vault that contains them. A batch lists the paths of the entries events named
// (for an event on a watched folder itself, the folder). A full event queue means "everything may have changed":
// every location gets a batch saying so and its folders are walked again. When the kernel's watch table is full,
// the location falls back to comparing a snapshot of its tree every second, and its batches say "everything".
// A root that goes (deleted, moved away, its disk unmounted, another folder put or mounted in its place; a folder
// above it moved away is seen at the next change inside it) says "everything" and lets go of its watches, so a
// folder moved elsewhere is no longer reported; its nearest existing folder is then watched, and the mount table
// followed, until a folder is back at the root's path, which is then watched again with a batch saying
// "everything".
#pragma once

#include "app/platform/FolderWatcher.h"
#include "app/platform/InotifyDescriptor.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

class InotifyFolderWatcher final : public FolderWatcher {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    // `log` receives the one line about a full watch table; the diagnostic log when not given.
    explicit InotifyFolderWatcher(std::function<void(const QString&)> log = {});
    ~InotifyFolderWatcher() override;

    void watch(const QUuid& locationId, const FilePath& root) override;
    void unwatch(const QUuid& locationId) override;
    void unwatchAll() override;

    // True when the location is watched by polling rather than by inotify.
    bool isPolling(const QUuid& locationId) const;
    void setAddWatchForTesting(InotifyDescriptor::AddWatchFunction addWatch);

private:
    struct Location {
        std::string root;            // symbolic links resolved
        std::uint64_t serial = 0;    // tells this watch apart from an earlier one of the same id
        bool windowOpen = false;
        FolderChanges pending;       // what the open window has seen so far
        std::optional<std::uint64_t> polledSnapshot;  // set while polling
        int rootWatch = -1;                  // the root's own watch; -1 when it has none
        std::pair<dev_t, ino_t> rootIdentity{};  // the folder that watch is on
        int lookout = -1;                    // while the root is missing: the watch on its nearest folder
        std::string lookoutFolder;
    };
    struct WatchedFolder {
        std::string path;
        std::set<QUuid> locations;
    };

    std::vector<QUuid> locationIds() const;
    void handleEvents(const std::vector<InotifyDescriptor::Event>& events);
    // Watches the location's tree from its root and notes the root's watch.
    std::set<int> armRoot(const QUuid& locationId);
    // Lets go of each root whose watch went or whose path no longer leads to its folder.
    void checkRoots();
    void loseRoot(const QUuid& locationId);
    // Watches the root again when it is back, else the nearest folder on the way to it.
    void seekRoot(const QUuid& locationId);
    void dropLookout(const QUuid& locationId);
    void handleLookoutEvents(const std::vector<InotifyDescriptor::Event>& events);
    void mountsChanged();
    void handleEvent(const InotifyDescriptor::Event& event);
    void refreshEverything();
    // Watches `folder` and every real folder below it for the location; the watches it holds afterwards.
    std::set<int> watchTree(const QUuid& locationId, const std::string& folder);
    // Drops the location from every watch, except those in `keep`.
    void releaseWatches(const QUuid& locationId, const std::set<int>& keep = {});
    // Drops every watch at or below `folder` (it moved away or its location's root did).
    void forgetTree(const std::string& folder);
    // Notes a change at `path` (a real path) for the location's next batch and opens its window.
    void record(const QUuid& locationId, const std::string& path);
    void openWindow(const QUuid& locationId);
    void closeWindow(const QUuid& locationId, std::uint64_t serial);
    void startPolling(const QUuid& locationId);
    void poll();
    bool isAppDataPath(const std::string& path) const;
    std::uint64_t snapshot(const std::string& root) const;

    void logWatchLimit(const std::string& root);

    std::function<void(const QString&)> log_;
    InotifyDescriptor inotify_;
    InotifyDescriptor lookouts_;  // an instance of its own, so its watches never change a folder watch's events
    std::unordered_map<int, std::set<QUuid>> lookoutWatches_;
    int mountTable_ = -1;  // /proc/self/mountinfo, whose priority event says that something was (un)mounted
    std::unique_ptr<QSocketNotifier> mountNotifier_;
    std::map<QUuid, Location> locations_;
    std::unordered_map<int, WatchedFolder> folders_;
    std::vector<std::string> appDataFolders_;
    std::uint64_t nextSerial_ = 1;
    bool loggedWatchLimit_ = false;
    QTimer pollTimer_;
};

}  // namespace ombrel
