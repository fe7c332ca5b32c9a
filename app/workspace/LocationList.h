// The locations: the folders of the sidebar, each a vault root with its bookmark, folder tree, folder watch and
// index (IndexDriver). A location is bookmarked and accessed when added, stored with the list of locations,
// listed in the vault list file for ParvaneMCP, and watched and indexed while it exists. Its tree is built off
// the main thread (FolderTrees) and follows each batch of the folder watch. Also the sidebar's visibility and
// the hidden-files setting, which decides whether trees and passes include names beginning with ".".
// Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/platform/FolderWatcher.h"
#include "app/workspace/AccessLedger.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/FolderTrees.h"
#include "app/workspace/IndexDriver.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class VaultIndex;

class LocationList final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLocationBookmarksKey = "locationBookmarks";
    static constexpr const char* kSidebarVisibleKey = "sidebarVisible";
    static constexpr const char* kShowHiddenFilesKey = "showHiddenFiles";

    // What the open panel hands on: a chosen file opens, and the app comes to the front.
    struct Documents {
        std::function<bool(const FilePath&)> openFile;
        std::function<void()> bringAppToFront;
        std::function<std::optional<FilePath>()> panelFolder;  // where the open panel starts
    };

    LocationList(WorkspaceChanges& changes, const WorkspaceServices& services, AccessLedger& access,
                 Documents documents, QObject* parent = nullptr);
    // Stops every folder watch, without telling observers about an object that is going away.
    ~LocationList() override;

    const QList<BookmarkedLocation>& locations() const { return locations_; }
    bool isSidebarVisible() const { return isSidebarVisible_; }
    bool showHiddenFiles() const { return showHiddenFiles_; }
    // The locations whose folders are being watched.
    const QSet<QUuid>& fsStreams() const { return fsStreams_; }
    IndexDriver& indexDriver() { return indexDriver_; }
    const IndexDriver& indexDriver() const { return indexDriver_; }
    // The open indexes in the sidebar's order, so that every walk over the vaults is the same from run to run.
    std::vector<std::shared_ptr<VaultIndex>> vaultsInSidebarOrder() const;
    // Whether the location's tree is still being built or updated, or waits for the launch's deferred work: while
    // the workspace's background work holds it (BackgroundWork::afterLaunch), an attached location is neither
    // watched nor listed, and its passes wait too; once started, each location still there is watched, its tree
    // built and its passes started, in the order they came.
    bool isTreePending(const QUuid& locationID) const {
        return trees_.isBuilding(locationID) || waitingForLaunch_.contains(locationID);
    }

    // The shell's sidebar toggle (it stores the flag itself).
    void setSidebarVisible(bool visible);

    // Adds the folder as the last location; its tree follows from the background. False when it already is one
    // (same cleaned path) or cannot be bookmarked or accessed.
    bool addLocation(const FilePath& folder);
    // Takes the record, not its position: callers look it up by id. Tabs and recents of its files stay.
    void removeLocation(const BookmarkedLocation& location);
    // Stores the location list and rewrites the vault list file.
    void saveLocations();
    // Opens the chosen file, or adds the chosen folder and then shows the sidebar and the app.
    void showOpenPanel();
    void revealSidebar();
    void writeVaultList();

    void startWatching(const BookmarkedLocation& location);
    void stopWatching(const QUuid& locationID);
    void stopAllWatching();
    // Brings the location's tree up to date with the changes, off the main thread, and queues a pass for them;
    // nothing when the location is gone.
    void refreshLocation(const QUuid& locationID, const FolderChanges& changes = FolderChanges::all());
    // Rebuilds every tree and queues a pass of every store with the new setting.
    void toggleShowHiddenFiles();

    // The launch restore: the sidebar and hidden-files flags; then each stored location (its tree follows from
    // the background), after which the list is stored again when an entry was dropped or renewed, and the vault
    // list file is written whenever a stored list was decoded.
    void restoreFlags();
    void restoreLocations();

signals:
    void locationsChanged();
    void isSidebarVisibleChanged();
    void showHiddenFilesChanged();
    void fsStreamsChanged();
    // Asks the shell to show the sidebar pane without animation; the flag is set and stored here.
    void sidebarPaneRequested();

private:
    std::optional<qsizetype> indexOfLocation(const QUuid& id) const;
    void adoptTree(const QUuid& locationID, const QList<FileNode>& tree);
    // Watches the location, builds its tree in the background and opens its index.
    void attach(const BookmarkedLocation& location);
    // Watches the location and builds its tree, unless it was removed meanwhile.
    void startWork(const QUuid& locationID);
    // The value saveLocations() stores under kLocationBookmarksKey.
    QByteArray encodedLocations() const;

    WorkspaceChanges& changes_;
    const WorkspaceServices& services_;
    AccessLedger& access_;
    Documents documents_;

    QList<BookmarkedLocation> locations_;
    bool isSidebarVisible_ = false;
    bool showHiddenFiles_ = false;
    QSet<QUuid> fsStreams_;
    std::unique_ptr<FolderWatcher> folderWatcher_;  // none when it could not be made: nothing is watched
    FolderTrees trees_;
    IndexDriver indexDriver_;
    QSet<QUuid> waitingForLaunch_;  // attached, not yet watched and listed
};

}  // namespace ombrel
