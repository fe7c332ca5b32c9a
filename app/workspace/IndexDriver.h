// The index of every location: opening each location's index store, running its indexing passes in the
// background when its folder changes, the revisions that tell views to reload, the note names links may use,
// and the embedding schedule. A store belongs to its location from createVaultIndex to the location's removal;
// other holders (a running pass, the edit queue) may keep the object alive a little longer.
//
// vaultIndexRevision moves whenever any store is added or removed and when each pass ends; a vault's own
// revision (vaultRevision) moves only for that vault, so a view that follows one vault need not reload after a
// save in another. Main thread only; the passes, the embedding passes and the name reads run on the workspace's
// background work (WorkspaceServices::background), the passes as the launch's deferred work.
#pragma once

#include "app/platform/FilePath.h"
#include "app/platform/FolderWatcher.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/NoteNames.h"
#include "app/workspace/WorkspaceChanges.h"
#include "app/workspace/WorkspaceServices.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ombrel {

class VaultIndex;

class IndexDriver final : public QObject {
    Q_OBJECT
public:
    // `showHiddenFiles` is asked when each pass is queued; `sidebarOrder` gives the open stores in the sidebar's
    // order for the embedding passes.
    IndexDriver(WorkspaceChanges& changes, const WorkspaceServices& services, std::function<bool()> showHiddenFiles,
                std::function<std::vector<std::shared_ptr<VaultIndex>>()> sidebarOrder, QObject* parent = nullptr);
    // Passes and embedding passes still running keep their stores alive until they end (the background work
    // waits for them when it stops); what they report afterwards is dropped.
    ~IndexDriver() override;

    // Not observed: views watch vaultIndexRevision. Kept in insertion order, so "the first vault" is stable.
    const std::vector<std::pair<QUuid, std::shared_ptr<VaultIndex>>>& vaultIndexes() const { return vaultIndexes_; }
    std::shared_ptr<VaultIndex> vaultIndexFor(const QUuid& locationID) const;
    qint64 vaultIndexRevision() const { return vaultIndexRevision_; }
    // The location's own revision: moves when its store is added or removed and when one of its passes ends.
    qint64 vaultRevision(const QUuid& locationID) const { return vaultRevisions_.value(locationID); }
    // Indexing passes queued or running whose end has not yet moved vaultIndexRevision.
    int passesInFlight() const { return passesInFlight_; }
    const NoteNames& noteNames() const { return noteNames_; }

    // Opens the location's store (creating or migrating its database) and queues its first pass; a store that
    // cannot be opened is logged and the location goes without. A pass queued while the launch work is held
    // starts once it is started (BackgroundWork::afterLaunch), in the order queued; a location removed
    // meanwhile lets go of its store and its held pass ends without running.
    void createVaultIndex(const BookmarkedLocation& location);
    // Lets go of the location's store; the revision moves also when it had none.
    void removeVaultIndex(const QUuid& locationID);
    // Queues one pass of the store over everything; vaultIndexRevision moves when it ends, also when there was
    // no store.
    void reindexInBackground(const std::shared_ptr<VaultIndex>& store);
    // Queues one pass of the location's store for a batch of changes below its folder.
    void reindexLocation(const QUuid& locationID, const FolderChanges& changes);
    void reindexAll();
    // Forgets every store (teardown).
    void clear() { vaultIndexes_.clear(); }

    // Runs the first embedding pass after the schedule's first delay, then each next one its period after the
    // previous one ended. Called once, when the app has finished launching.
    void startEmbeddingSchedule();
    // Embeds what changed in every vault, in the sidebar's order, on a low-priority thread, then logs a line per
    // vault that had work and emits embeddingPassFinished(reason). The background work's stop ends it early.
    void reindexEmbeddings(const QString& reason);

signals:
    void vaultIndexRevisionChanged();
    // After the batch that moved vaultIndexRevision, for each location whose own revision moved.
    void vaultRevisionChanged(const QUuid& locationID);
    void noteNamesChanged();
    void embeddingPassFinished(const QString& reason);

private:
    void queuePass(const QUuid& locationID, const std::shared_ptr<VaultIndex>& store, const FolderChanges& changes);
    void startPass(const QUuid& locationID, const std::shared_ptr<VaultIndex>& store, const FolderChanges& changes);
    void finishPass(const QUuid& locationID);
    void bumpRevisions(const QUuid& locationID);
    void scheduleEmbeddingPass(int delayMs, const QString& reason);
    void finishEmbeddingPass(const QString& reason, const std::vector<std::pair<QString, std::int64_t>>& counts);
    QUuid locationOf(const std::shared_ptr<VaultIndex>& store) const;

    WorkspaceChanges& changes_;
    const WorkspaceServices& services_;
    std::function<bool()> showHiddenFiles_;
    std::function<std::vector<std::shared_ptr<VaultIndex>>()> sidebarOrder_;

    std::vector<std::pair<QUuid, std::shared_ptr<VaultIndex>>> vaultIndexes_;
    qint64 vaultIndexRevision_ = 0;
    QHash<QUuid, qint64> vaultRevisions_;
    int passesInFlight_ = 0;
    NoteNames noteNames_;
    QTimer embeddingTimer_;
    bool embeddingRunning_ = false;  // one embedding pass at a time, on the index's low-priority threads
    QStringList embeddingsWaiting_;  // the reasons of the passes asked for meanwhile
};

}  // namespace ombrel
