#include "app/editor/ProposalReview.h"

#include "app/editor/AcceptRejectPill.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorCoordinator.h"
#include "app/editor/EditorView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/DocumentTabs.h"
#include "core/editing/MyersDiff.h"
#include "core/sys/PathUtil.h"

#include <QPointer>
#include <QStackedWidget>
#include <QTextDocument>

#include <string_view>

namespace ombrel {
namespace {

using editing::MyersDiff::lineScriptBounded;
using editing::MyersDiff::splitLines;

qsizetype lineCount(const QString& text) { return text.count(u'\n') + 1; }

// The lines of UTF-8 note bytes once in the editor's form (CR and CRLF read as one line feed), without decoding:
// neither byte occurs inside a longer UTF-8 sequence.
qsizetype editorLineCount(std::string_view bytes) {
    qsizetype breaks = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') ++breaks;
        else if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) ++breaks;
    }
    return breaks + 1;
}

// Note text in the editor's form, as NoteTextForm::toEditorText gives it (no byte-order mark, CR and CRLF read as
// one line feed), made in place: a long proposal's new side is then decoded once and copied no more.
QString inEditorForm(QString text) {
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    qsizetype from = text.indexOf(u'\r');
    if (from < 0) return text;
    QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype to = from;
    for (; from < size; ++from) {
        if (data[from] != u'\r') {
            data[to++] = data[from];
            continue;
        }
        data[to++] = u'\n';
        if (from + 1 < size && data[from + 1] == u'\n') ++from;
    }
    text.truncate(to);
    return text;
}

// The new side of a proposal's diff: nothing for a deletion or a proposal without content.
const std::string& newSideOf(const EditProposal& proposal) {
    static const std::string none;
    return proposal.kind == EditProposal::Kind::del || !proposal.newContent ? none : *proposal.newContent;
}

// The thread that computes long reviews: one, kept for the life of the app, so that its heap is already in use when
// the next review comes (a fresh thread's first touch of each page costs more than the diff itself).
BackgroundWork::Lane& reviewWorker(BackgroundWork& background) {
    return background.lane(QStringLiteral("proposal reviews"), 1, true);
}

}  // namespace

ProposalReview::ProposalReview(
    BackgroundWork& background, std::shared_ptr<EditApprovalQueue> queue, DocumentTabs& documents,
    std::function<bool(const FilePath& item, QString* errorDescription)> moveToTrash, EditorView& view,
    EditorCoordinator& coordinator, std::function<void(const QString&)> log)
    : QObject(&view),
      background_(background),
      queue_(std::move(queue)),
      documents_(documents),
      moveToTrash_(std::move(moveToTrash)),
      view_(&view),
      coordinator_(coordinator),
      log_(std::move(log)) {
    ParvaneTextView& text = view.textView();
    text.onAcceptDiff = [this] { acceptDiff(); };
    text.onRejectDiff = [this] { rejectDiff(); };

    // Each published list on a later turn, so that a decision's exit always comes before the list it caused.
    connect(queue_.get(), &EditApprovalQueue::pendingChanged, this, [this] { refreshDiffOverlay(queue_->pending()); },
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { refreshDiffOverlay(queue_->pending()); }, Qt::QueuedConnection);
    connect(&coordinator_, &EditorCoordinator::shownDocumentChanged, this, &ProposalReview::shownDocumentChanged);
}

ProposalReview::~ProposalReview() { ++*generation_; }

void ProposalReview::log(const QString& line) const {
    if (log_) log_(line);
}

bool ProposalReview::names(const EditProposal& proposal, const FilePath& note) {
    const std::string notePath = toStdString(note.path());
    if (sys::standardizePath(proposal.path) == sys::standardizePath(notePath)) return true;
    // ParvaneMCP keeps paths as the agent spelled them: a vault reached through a link must still match.
    return sys::physicalPath(proposal.path) == sys::physicalPath(notePath);
}

void ProposalReview::refreshDiffOverlay(const std::vector<EditProposal>& pending) {
    if (!view_) return;
    const EditorDocument* shown = coordinator_.shownDocument();
    const std::optional<FilePath> note = shown ? shown->fileURL : std::nullopt;
    const EditProposal* found = nullptr;
    if (note) {
        for (const EditProposal& proposal : pending) {
            if (names(proposal, *note)) {
                found = &proposal;
                break;
            }
        }
    }
    if (!found) {
        // A decision under way ends the review itself when its answer comes.
        if (active_ && !deciding_) exitDiff(true);
        return;
    }
    if (!active_ || active_->id != found->id) {
        if (!deciding_) enterDiff(*found);
    }
}

void ProposalReview::shownDocumentChanged() {
    if (active_) exitDiff(true);
    refreshDiffOverlay(queue_->pending());
}

void ProposalReview::enterDiff(const EditProposal& proposal) {
    if (!view_) return;
    EditorDocument* shown = coordinator_.shownDocument();
    if (!shown || !shown->fileURL) return;
    // Never one review over another: the first goes, and the editor's own text is what the next is diffed against.
    if (active_) exitDiff(true);
    log(QStringLiteral("DiffOverlay: entering diff for proposal id=") + toQString(proposal.id) +
        QStringLiteral(" kind=") + toQString(EditProposal::text(proposal.kind)));
    active_ = std::make_shared<const EditProposal>(proposal);
    reviewedNote_ = shown->fileURL;
    reviewedDocument_ = shown->id();
    const quint64 generation = ++*generation_;

    ParvaneTextView& text = view_->textView();
    const bool hadFocus = text.hasFocus();
    text.isDiffActive = true;
    text.setReadOnly(true);
    // Made for each review and gone after it, so that outside a review the editor holds its text view only.
    diffView_ = new DiffView(text, &view_->stackSlot());
    diffView_->onAccept = [this] { acceptDiff(); };
    diffView_->onReject = [this] { rejectDiff(); };
    view_->stackSlot().addWidget(diffView_);
    view_->stackSlot().setCurrentWidget(diffView_);
    if (hadFocus) diffView_->setFocus();
    showProposalPill(proposal);

    const QString oldText = shown->editorText();
    const bool deletion = proposal.kind == EditProposal::Kind::del;
    const std::string& newContent = newSideOf(proposal);
    // The rendering of the ops (or of the deleted note); run on the worker for long texts, where the conversions of
    // the new side cost as much as the rest.
    const auto rendering = [](const QString& oldText, const std::string& newContent, bool deletion) {
        if (deletion) return DiffView::renderDeletion(oldText);
        // The new side in the editor's form, so that a CRLF note and a CRLF proposal differ only where they differ.
        const QString newText = inEditorForm(toQString(newContent));
        const auto oldLines = splitLines(toU16View(oldText)), newLines = splitLines(toU16View(newText));
        return DiffView::render(oldLines, newLines, lineScriptBounded(oldLines, newLines).steps);
    };
    const qsizetype lines = lineCount(oldText) + (deletion ? 0 : editorLineCount(newContent));
    if (lines <= kBackgroundDiffLines) {
        auto [text, kinds] = rendering(oldText, newContent, deletion);
        showRendering(generation, text, kinds);
        return;
    }
    computing_ = true;
    updateControls();
    // The rendering's document is made on the worker too and moved to the GUI thread, which then only lets the view
    // take it over.
    // One worker: a review still computing when the next comes is dropped between its steps.
    reviewWorker(background_).start(
        this, [this, current = generation_, generation, oldText, active = active_, deletion, rendering,
               style = diffView_->documentStyle(), gui = thread()](const BackgroundWork::Courier& courier) {
            if (*current != generation) return;
            auto [text, kinds] = rendering(oldText, newSideOf(*active), deletion);
            if (*current != generation) return;
            std::unique_ptr<QTextDocument> made = DiffView::makeDocument(text, kinds, style);
            made->moveToThread(gui);
            auto document = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(made));
            courier.deliver([this, generation, document] { showDocument(generation, std::move(*document)); });
        });
}

void ProposalReview::showRendering(quint64 generation, const QString& text,
                                   const std::vector<DiffView::LineKind>& kinds) {
    if (generation != *generation_ || !active_ || !diffView_) return;  // the review it was computed for has ended
    computing_ = false;
    diffView_->setLines(text, kinds);
    updateControls();
}

void ProposalReview::showDocument(quint64 generation, std::unique_ptr<QTextDocument> document) {
    if (generation != *generation_ || !active_ || !diffView_) return;  // the review it was computed for has ended
    computing_ = false;
    diffView_->adoptDocument(std::move(document));
    updateControls();
}

void ProposalReview::showProposalPill(const EditProposal& proposal) {
    if (!view_) return;
    if (pill_) pill_->deleteLater();
    pill_ = new AcceptRejectPill(AcceptRejectPill::labelFor(proposal), [this] { acceptDiff(); },
                                 [this] { rejectDiff(); }, view_);
    updateControls();
}

void ProposalReview::updateControls() {
    if (diffView_) diffView_->keysEnabled = !deciding_;
    if (!pill_) return;
    pill_->setButtonsEnabled(!deciding_ && !computing_, !deciding_);
    if (computing_) pill_->setMessage(QString::fromUtf8(kComputingDiff));
    else if (pill_->message() == QString::fromUtf8(kComputingDiff)) pill_->setMessage(QString());
}

void ProposalReview::acceptDiff() {
    if (!active_ || deciding_ || computing_) return;
    const std::shared_ptr<const EditProposal> proposal = active_;
    const QUuid document = reviewedDocument_;
    EditApprovalQueue::AcceptContext context;
    context.reviewedNote = reviewedNote_;
    context.moveToTrash = moveToTrash_;
    context.writer = &documents_.noteWriter();
    deciding_ = true;
    updateControls();
    QPointer<ProposalReview> self(this);
    queue_->accept(*proposal, context, [self, proposal, document](const std::optional<QString>& error) {
        if (!self) return;
        self->deciding_ = false;
        const bool stillShown = self->active_ && self->active_->id == proposal->id;
        if (error) {
            self->log(QStringLiteral("DiffOverlay: accept failed — ") + *error);
            // Whatever the reason, the pill says it: an accept that does nothing visible would look ignored.
            if (stillShown && self->pill_) self->pill_->setMessage(*error);
            self->updateControls();
            return;
        }
        if (stillShown) {
            self->exitDiff(false);
        } else if (proposal->kind == EditProposal::Kind::del) {
            // The review ended meanwhile; the tab of the removed note still goes, so no save brings it back.
            self->documents_.removeDocument(document);
        }
    });
}

void ProposalReview::rejectDiff() {
    if (!active_ || deciding_) return;
    deciding_ = true;
    updateControls();
    QPointer<ProposalReview> self(this);
    queue_->reject(*active_, [self, id = active_->id](const std::optional<QString>&) {
        if (!self) return;
        self->deciding_ = false;
        if (self->active_ && self->active_->id == id) self->exitDiff(true);
        else self->updateControls();
    });
}

void ProposalReview::exitDiff(bool restoreOriginal) {
    if (!view_) return;
    log(QStringLiteral("DiffOverlay: exiting diff, restoreOriginal=") +
        (restoreOriginal ? QStringLiteral("true") : QStringLiteral("false")));
    const std::shared_ptr<const EditProposal> proposal = std::exchange(active_, nullptr);
    const QUuid document = reviewedDocument_;
    reviewedNote_.reset();
    ++*generation_;
    computing_ = false;
    ParvaneTextView& text = view_->textView();
    const bool hadFocus = diffView_ && diffView_->hasFocus();
    text.isDiffActive = false;
    text.setReadOnly(false);
    view_->stackSlot().setCurrentWidget(&text);
    if (diffView_) {
        view_->stackSlot().removeWidget(diffView_);
        diffView_->deleteLater();
        diffView_ = nullptr;
    }
    if (hadFocus) text.setFocus();
    if (pill_) pill_->deleteLater();
    pill_ = nullptr;
    if (restoreOriginal || !proposal) return;
    if (proposal->kind == EditProposal::Kind::del) {
        // Closed without saving or asking: the file is in the Trash, and a save would bring it back.
        documents_.removeDocument(document);
    } else if (proposal->newContent) {
        coordinator_.applyAcceptedText(toQString(*proposal->newContent));
    }
}

}  // namespace ombrel
