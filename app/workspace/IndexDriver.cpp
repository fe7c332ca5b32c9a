/*
 * Ties each location to its open index store and turns folder changes into indexing passes. A pass
 * goes from queuePass through startPass to finishPass, which moves the revisions and refreshes the
 * note names; the count in passesInFlight_ rises at the first step and falls at the last.
 * Embedding passes take a separate path, one at a time over all the vaults, started by a timer or
 * by a caller. Both kinds report back to this object before any of its state changes.
 */
#include "app/workspace/IndexDriver.h"

#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "core/index/VaultIndex.h"
#include "core/sys/PathUtil.h"

namespace ombrel {

IndexDriver::IndexDriver(WorkspaceChanges& changes, const WorkspaceServices& services,
                         std::function<bool()> showHiddenFiles,
                         std::function<std::vector<std::shared_ptr<VaultIndex>>()> sidebarOrder, QObject* parent)
    : QObject(parent),
      changes_(changes),
      services_(services),
      showHiddenFiles_(std::move(showHiddenFiles)),
      sidebarOrder_(std::move(sidebarOrder)),
      noteNames_(*services.background) {
    changes_.setNotifier(WorkspaceField::vaultIndexRevision, [this] { emit vaultIndexRevisionChanged(); });
    connect(&noteNames_, &NoteNames::changed, this, &IndexDriver::noteNamesChanged);
    // Single shot, since the next delay may begin only once the pass it started has ended.
    embeddingTimer_.setSingleShot(true);
}

IndexDriver::~IndexDriver() { embeddingTimer_.stop(); }

std::shared_ptr<VaultIndex> IndexDriver::vaultIndexFor(const QUuid& locationID) const {
    for (const auto& [id, store] : vaultIndexes_) {
        if (id == locationID) return store;
    }
    return nullptr;
}

// A null or unknown store gives a null id. A pass queued under it can still run, but at its end
// only the overall revision moves.
QUuid IndexDriver::locationOf(const std::shared_ptr<VaultIndex>& store) const {
    for (const auto& [id, held] : vaultIndexes_) {
        if (store && held == store) return id;
    }
    return {};
}

void IndexDriver::bumpRevisions(const QUuid& locationID) {
    changes_.assign(vaultIndexRevision_, vaultIndexRevision_ + 1, WorkspaceField::vaultIndexRevision);
    if (locationID.isNull()) return;
    // The count stays when a location is removed, so a store opened later under the same id
    // carries on from it and no view sees an old number again.
    ++vaultRevisions_[locationID];
    changes_.notifyAfter([this, locationID] { emit vaultRevisionChanged(locationID); });
}

void IndexDriver::createVaultIndex(const BookmarkedLocation& location) {
    WorkspaceChanges::Batch batch(changes_);
    std::shared_ptr<VaultIndex> store;
    // An opener that throws and one that returns null end the same way: a log line, no entry and
    // no revision moved.
    try {
        store = services_.openVaultIndex(location.url);
    } catch (...) {
    }
    if (!store) {
        services_.logLine("Failed to create vault index for: " + location.url.fileName());
        return;
    }
    // The entry goes in before the revisions move, so a view that reloads on the signal finds the
    // store.
    vaultIndexes_.emplace_back(location.id, store);
    bumpRevisions(location.id);
    queuePass(location.id, store, FolderChanges::all());
}

void IndexDriver::removeVaultIndex(const QUuid& locationID) {
    WorkspaceChanges::Batch batch(changes_);
    std::erase_if(vaultIndexes_, [&](const auto& entry) { return entry.first == locationID; });
    noteNames_.remove(locationID);
    bumpRevisions(locationID);
}

void IndexDriver::reindexInBackground(const std::shared_ptr<VaultIndex>& store) {
    queuePass(locationOf(store), store, FolderChanges::all());
}

void IndexDriver::reindexLocation(const QUuid& locationID, const FolderChanges& changes) {
    queuePass(locationID, vaultIndexFor(locationID), changes);
}

void IndexDriver::reindexAll() {
    for (const auto& [id, store] : vaultIndexes_) queuePass(id, store, FolderChanges::all());
}

namespace {

// Where the pass looks: the paths the folder watch reported, or everywhere.
PassScope scopeOf(const FolderChanges& changes) {
    if (changes.everything) return PassScope::all();
    std::vector<std::string> paths;
    paths.reserve(std::size_t(changes.paths.size()));
    for (const QString& path : changes.paths) paths.push_back(toStdString(path));
    return PassScope::of(std::move(paths));
}

}  // namespace

void IndexDriver::queuePass(const QUuid& locationID, const std::shared_ptr<VaultIndex>& store,
                            const FolderChanges& changes) {
    // Counted here and not in startPass, so a pass still held back by the launch is in flight too.
    // A null store needs no case of its own: its weak pointer locks to null.
    ++passesInFlight_;
    // A location removed while the pass is held lets go of its store.
    services_.background->afterLaunch(this, [this, locationID, held = std::weak_ptr<VaultIndex>(store), changes] {
        startPass(locationID, held.lock(), changes);
    });
}

// Counted in passesInFlight_ by the caller.
void IndexDriver::startPass(const QUuid& locationID, const std::shared_ptr<VaultIndex>& store,
                            const FolderChanges& changes) {
    // May be called on one of the index's threads, so it touches no member itself; the courier
    // brings finishPass back to the main thread.
    const auto finished = [this, locationID, courier = services_.background->courier(this)] {
        courier.deliver([this, locationID] { finishPass(locationID); });
    };
    if (!store) {
        // A pass without a store must still end, or passesInFlight_ would stay one too high.
        finished();
        return;
    }
    // The pass waits for the vault's running one without holding a thread, then runs on the index's own
    // low-priority threads; it holds the store only weakly until it starts.
    VaultIndex::requestPass(store, showHiddenFiles_(), scopeOf(changes), finished);
}

void IndexDriver::finishPass(const QUuid& locationID) {
    WorkspaceChanges::Batch batch(changes_);
    --passesInFlight_;
    // A location removed meanwhile has no revision left to move.
    const std::shared_ptr<VaultIndex> store = vaultIndexFor(locationID);
    // For a vault still open both revisions move; with a null id only vaultIndexRevision does, say
    // from 7 to 8.
    bumpRevisions(store ? locationID : QUuid());
    if (store) noteNames_.refresh(locationID, store);
}

void IndexDriver::startEmbeddingSchedule() {
    scheduleEmbeddingPass(services_.embeddingSchedule.firstPassMs, QStringLiteral("initial"));
}

void IndexDriver::scheduleEmbeddingPass(int delayMs, const QString& reason) {
    // Drops the handler of the previous schedule; otherwise the second timeout would run the
    // "initial" pass again beside the "periodic" one.
    embeddingTimer_.disconnect();
    connect(&embeddingTimer_, &QTimer::timeout, this, [this, reason] {
        // The next periodic pass is counted from the end of this one.
        auto* once = new QMetaObject::Connection;
        *once = connect(this, &IndexDriver::embeddingPassFinished, this, [this, once, reason](const QString& done) {
            // Passes asked for with other reasons emit the same signal and must not restart the
            // timer.
            if (done != reason) return;
            disconnect(*once);
            delete once;
            scheduleEmbeddingPass(services_.embeddingSchedule.periodMs, QStringLiteral("periodic"));
        });
        reindexEmbeddings(reason);
    });
    embeddingTimer_.start(delayMs);
}

void IndexDriver::reindexEmbeddings(const QString& reason) {
    // Asked anew when a waiting pass gets its turn, so that pass sees the vaults open by then. The
    // shared pointers keep each store alive even if its location is removed during the pass.
    std::vector<std::shared_ptr<VaultIndex>> vaults = sidebarOrder_();
    if (vaults.empty()) {
        // Queued, so that here too the signal comes after the caller has returned.
        QMetaObject::invokeMethod(this, [this, reason] { emit embeddingPassFinished(reason); }, Qt::QueuedConnection);
        return;
    }
    if (embeddingRunning_) {
        embeddingsWaiting_.append(reason);  // one embedding pass at a time
        return;
    }
    embeddingRunning_ = true;
    services_.background->runBelowInterface(
        this,
        [vaults = std::move(vaults), embed = services_.embedMissing](const std::stop_token& stop) {
            std::vector<std::pair<QString, std::int64_t>> counts;
            for (const std::shared_ptr<VaultIndex>& index : vaults) {
                // Checked between vaults, while embed gets the same token to stop within one; the
                // counts gathered so far are still returned.
                if (stop.stop_requested()) break;
                std::int64_t embedded = 0;
                try {
                    embedded = embed(*index, stop);
                } catch (...) {
                    // A vault that fails counts as 0, which logs no line, and the next vault still
                    // gets its turn.
                    embedded = 0;  // the index logs its own failures
                }
                counts.emplace_back(toQString(sys::lastPathComponent(index->rootURL())), embedded);
            }
            return counts;
        },
        [this, reason](const std::vector<std::pair<QString, std::int64_t>>& counts) {
            finishEmbeddingPass(reason, counts);
        });
}

void IndexDriver::finishEmbeddingPass(const QString& reason,
                                      const std::vector<std::pair<QString, std::int64_t>>& counts) {
    // Cleared before the signal, so a slot that asks for another pass can start it at once.
    embeddingRunning_ = false;
    for (const auto& [folder, embedded] : counts) {
        if (embedded > 0) {
            services_.logLine(
                QStringLiteral("Embeddings (%1): embedded %2 files in %3").arg(reason).arg(embedded).arg(folder));
        }
    }
    emit embeddingPassFinished(reason);
    // The oldest request goes first. If a slot has just started a pass, this one goes back to the
    // end of the list.
    if (!embeddingsWaiting_.isEmpty()) reindexEmbeddings(embeddingsWaiting_.takeFirst());
}

}  // namespace ombrel
