// The app's central model, one instance per process on the main thread: the owner that builds the workspace's
// pieces and restores the previous run into them. Subsystems take the pieces they use, and connect to their
// signals: the locations with their trees, watches and index driver (LocationList, IndexDriver), the open
// documents with the mirror of the active one, saving, autosave and the unsaved-changes review
// (DocumentTabs), the recent files (RecentFiles), the folder decorations (FolderDecorations), the file
// operations (FileOperations) and the folder accesses this instance started (AccessLedger). The pieces share
// one change batching (WorkspaceChanges), so their change signals fire once an operation has finished its
// state changes, in the fields' declaration order. Creating it restores the previous run from the
// preferences: flags, folder decorations, locations (each with its folder watch and index; its tree follows
// from the background a moment later), recent files, and a new or the last open document.
#pragma once

#include "app/platform/FilePath.h"
#include "app/platform/BackgroundWork.h"
#include "app/workspace/AccessLedger.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/FileOperations.h"
#include "app/workspace/FolderDecorations.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/NoteWriter.h"
#include "app/workspace/OpenDocument.h"
#include "app/workspace/RecentFiles.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

class VaultIndex;

class WorkspaceManager final : public QObject {
    Q_OBJECT

  public:
    // User-default key: whether a launch opens a new untitled document or the file opened last.
    static constexpr const char* kLaunchBehaviorKey = "launchBehavior";

    // Restores the previous run before it returns. Without a background work in `services`, it makes its own and
    // stops it first when it goes.
    explicit WorkspaceManager(WorkspaceServices services, QObject* parent = nullptr);
    ~WorkspaceManager() override;

    const WorkspaceServices& services() const { return services_; }

    // ---- The pieces
    LocationList& locationList() { return locations_; }
    const LocationList& locationList() const { return locations_; }
    IndexDriver& indexDriver() { return locations_.indexDriver(); }
    const IndexDriver& indexDriver() const { return locations_.indexDriver(); }
    DocumentTabs& documentTabs() { return documents_; }
    const DocumentTabs& documentTabs() const { return documents_; }
    RecentFiles& recents() { return recents_; }
    const RecentFiles& recents() const { return recents_; }
    FolderDecorations& decorations() { return decorations_; }
    const FolderDecorations& decorations() const { return decorations_; }
    FileOperations& fileOperations() { return fileOperations_; }
    // The one way a note is written (saving, linking, accepting a proposal, a scratchpad); any thread.
    NoteWriter& noteWriter() { return noteWriter_; }
    AccessLedger& access() { return access_; }
    const AccessLedger& access() const { return access_; }

    // Rewrites the first mention of `mention` on `line` (1-based, lines counted at line feeds) of the note as
    // a link to `target`, saves the note and updates its tab. False when nothing was rewritten, and always for
    // a note outside every location: a link is never written into a folder that is not open.
    bool linkUnlinkedMention(const FilePath& source, const QString& mention, const QString& target,
                             qint64 line);
    // Whether the file lies in one of the open locations, the only folders a link is written into.
    bool isInOpenLocation(const FilePath& file) const;

  private:
    // The launch restore, in its order: flags, folder decorations, locations, recent files, then a new untitled
    // document or the file opened last.
    void restoreLaunchState();

    std::unique_ptr<BackgroundWork> ownBackground_;  // none when the services bring one
    WorkspaceServices services_;
    WorkspaceChanges changes_;
    AccessLedger access_;  // stops its accesses last, after the pieces that use them are gone
    RecentFiles recents_;
    NoteWriter noteWriter_;
    DocumentTabs documents_;
    LocationList locations_;
    FolderDecorations decorations_;
    FileOperations fileOperations_;
};

}  // namespace ombrel
