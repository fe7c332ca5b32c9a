// The editor's review of pending edit proposals. It follows the approval queue's published list (each list on a
// later turn of the event loop, and the list of the moment once when the editor is made) and, when the first
// proposal for the shown note is not the one under review, shows its line diff in the diff view over the text
// view, read-only, with the accept/reject pill. Accept hands the proposal to the queue, which writes the file, and
// then puts the new text into the editor's document as one undoable edit; reject hands it to the queue and hides
// the diff, leaving the editor's text, selection and undo history as they were. The review ends when the shown
// document changes (another tab, another file, a new position-sync id), without telling the queue; the list is
// then looked at again for the newly shown note. While a review is shown the text view refuses every change.
//
// The editor is never taken from a user who is typing: a proposal for the shown note that comes within the autosave
// delay of the last key shows only its pill (its buttons off, saying why) and its review starts at the pause.
// While a review is shown, its keys reach it wherever the keyboard is in the window, unless a text field there
// takes them or another part has a use for them; a letter typed into the review says on the pill why it goes
// nowhere.
//
// The diff of long texts (more than 5,000 lines on both sides together; the deleted note's lines for a deletion) is
// computed on a worker, which also makes the diff view's document; meanwhile the pill says "Computing diff…" and
// Accept waits. Main thread only.
#pragma once

#include "app/editor/AcceptRejectPill.h"
#include "app/editor/DiffView.h"
#include "app/platform/AppTimer.h"
#include "app/platform/FilePath.h"
#include "core/index/EditProposal.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;

namespace ombrel {

class BackgroundWork;
class EditApprovalQueue;
class EditorCoordinator;
class EditorView;
class ParvaneTextView;
class DocumentTabs;

class ProposalReview final : public QObject {
    Q_OBJECT
public:
    static constexpr int kBackgroundDiffLines = 5000;
    static constexpr const char* kComputingDiff = "Computing diff…";
    // The pill's line while a review waits for the user to stop typing, and after a letter typed into a review.
    static constexpr const char* kWaitingForPause = "The change shows when you pause typing";
    static constexpr const char* kTypingRefused = "Accept or reject the change to type in this note";
    // How long no key must come before a waiting review starts: the autosave's delay.
    static int pauseMs();

    // Long diffs are computed on `background`, which outlives the review.
    ProposalReview(BackgroundWork& background, std::shared_ptr<EditApprovalQueue> queue, DocumentTabs& documents,
                   std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash,
                   EditorView& view, EditorCoordinator& coordinator, std::function<void(const QString&)> log);
    ~ProposalReview() override;

    // The published list, handed over by the subscription.
    void refreshDiffOverlay(const std::vector<EditProposal>& pending);
    void enterDiff(const EditProposal& proposal);
    void exitDiff(bool restoreOriginal);
    void acceptDiff();
    void rejectDiff();
    void showProposalPill(const EditProposal& proposal);

    bool isShowingDiff() const { return active_ != nullptr; }
    const EditProposal* activeProposal() const { return active_.get(); }
    bool isComputingDiff() const { return computing_; }
    bool isDeciding() const { return deciding_; }
    // The id of the proposal shown by its pill alone until the user pauses typing.
    const std::optional<std::string>& waitingProposal() const { return waitingID_; }
    // The diff view of the review shown, none outside a review.
    DiffView* diffView() const { return diffView_; }
    AcceptRejectPill* pill() const { return pill_; }
    EditApprovalQueue& queue() const { return *queue_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the proposal names the shown note: the same standardised path, or the same file once symbolic
    // links are resolved.
    static bool names(const EditProposal& proposal, const FilePath& note);
    void shownDocumentChanged();
    void showRendering(quint64 generation, const QString& text, const std::vector<DiffView::LineKind>& kinds);
    void showDocument(quint64 generation, std::unique_ptr<QTextDocument> document);
    void updateControls();
    void log(const QString& line) const;
    // Shows the proposal's pill alone until the pause; stopWaiting takes it away again.
    void waitForPause(const EditProposal& proposal);
    void stopWaiting();
    // Whether a key that reached the window (nothing on its way took it) is the review's to decide by.
    bool decidesByKey(const QKeyEvent& key) const;

    BackgroundWork& background_;
    std::shared_ptr<EditApprovalQueue> queue_;
    DocumentTabs& documents_;
    std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash_;
    QPointer<EditorView> view_;
    EditorCoordinator& coordinator_;
    std::function<void(const QString&)> log_;
    QPointer<DiffView> diffView_;
    QPointer<AcceptRejectPill> pill_;

    // Shared with the worker and the decision under way, so that a long proposal's contents are copied once.
    std::shared_ptr<const EditProposal> active_;
    std::optional<FilePath> reviewedNote_;
    QUuid reviewedDocument_;
    // A new review or an exit makes a diff still being computed stale; the worker reads it too and drops stale work.
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
    bool computing_ = false;
    bool deciding_ = false;
    // Restarted by every key typed into the shown note; a review waits while it runs.
    AppTimer pause_;
    std::optional<std::string> waitingID_;
    // The window whose unclaimed keys the review shown listens to.
    QPointer<QWidget> keysWindow_;
};

}  // namespace ombrel
