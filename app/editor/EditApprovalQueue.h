// The app's one view of the edit proposals agents have queued in the open vaults, and the only code that carries
// out the user's decision on one. It polls every vault four times a second and publishes the pending proposals
// (each vault's oldest first, the vaults in the order they were handed over) only when the sequence of ids
// changed, so observers (the editor's review, the agent panel) re-render only on a real change.
//
// Accept applies a proposal to the note file on the calling thread, after checks that keep a stale or stray
// proposal from overwriting anything: the path must lie in an open vault (and be the reviewed note's, when a
// review accepts), an edit must find the file as the proposal saw it, a create must find nothing at its path.
// The state rows are then updated on a worker, one vault after another, since a vault's writer may be held by an
// indexing pass or by ParvaneMCP for seconds; the reply (refresh, log line, `done`) comes back on the GUI thread.
// Reject only updates the rows. Uses QtCore and the core only, so that any view may observe it. Main thread only.
#pragma once

#include "app/platform/FilePath.h"
#include "app/ui/EditQueueFeed.h"
#include "core/index/EditProposal.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class NoteWriter;

class EditApprovalQueue final : public QObject, public EditQueueFeedTarget {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 250;
    // Why an accept was refused (the error texts handed to `done`).
    static constexpr const char* kChangedSinceProposal = "This note changed since the proposal was made";
    static constexpr const char* kOutsideVaults = "proposal path is outside the open vaults";
    static constexpr const char* kNoContent = "proposal has no content";
    static constexpr const char* kNotUtf8 = "proposal content is not UTF-8 text";

    // The note text an edit or a create proposes, decoded as notes are (a byte-order mark and the line endings
    // stay, so that it is written back byte for byte); none when it has no content or its content is not UTF-8.
    static std::optional<QString> proposedText(const EditProposal& proposal);

    explicit EditApprovalQueue(QObject* parent = nullptr);
    ~EditApprovalQueue() override;

    // The published list; empty until a refresh finds a proposal.
    const std::vector<EditProposal>& pending() const { return pending_; }
    const std::vector<std::shared_ptr<VaultIndex>>& vaults() const { return vaults_; }
    bool isPolling() const { return timer_ != nullptr; }

    // Replaces the polled vaults wholesale.
    void setVaults(std::vector<std::shared_ptr<VaultIndex>> vaults) override;
    // One repeating timer that refreshes every 250 ms; a second call does nothing.
    void startPolling() override;
    // Reads each vault's pending proposals (a vault whose read fails adds nothing) and publishes the result when
    // its ids, in order, differ from the published ones.
    void refresh() override;

    // What accept needs to know beyond the proposal.
    struct AcceptContext {
        // The note a review shows: the proposal must name this file, and the file operation acts on this path.
        std::optional<FilePath> reviewedNote;
        // How a deletion reaches the Trash; none: the desktop trash.
        std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash;
        // The workspace's note writer, which writes an edit or a new note; required for those.
        NoteWriter* writer = nullptr;
    };
    // Success (none) or the error's description, on the GUI thread. A refused file operation answers at once,
    // from inside accept; otherwise the answer comes once the state rows are updated.
    using Done = std::function<void(const std::optional<QString>& error)>;

    // Applies the proposal to its file, marks it applied in every vault that holds it, refreshes and logs. When the
    // file operation fails or is refused nothing else happens and the proposal stays pending.
    void accept(const EditProposal& proposal, const AcceptContext& context, Done done);
    // Marks the proposal rejected in every vault that holds it, refreshes and logs; never touches a file and
    // never fails towards the caller (a vault that cannot be marked is logged).
    void reject(const EditProposal& proposal, Done done);

    // Where the log lines go; by default the diagnostic log.
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }

signals:
    void pendingChanged();

private:
    struct Marking {
        int changed = 0;              // rows changed over all vaults
        std::vector<QString> errors;  // one description per vault whose update failed
    };
    std::optional<QString> applyToFile(const EditProposal& proposal, const AcceptContext& context) const;
    void markState(const EditProposal& proposal, EditProposal::State state, Done done);
    void log(const QString& line) const;

    std::vector<EditProposal> pending_;
    std::vector<std::shared_ptr<VaultIndex>> vaults_;
    QTimer* timer_ = nullptr;
    std::function<void(const QString&)> log_;
    // The state updates, one decision after another.
    QThreadPool writer_;
};

}  // namespace ombrel
