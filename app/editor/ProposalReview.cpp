#include "app/editor/ProposalReview.h"

#include "app/editor/AcceptRejectPill.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorCoordinator.h"
#include "app/editor/EditorText.h"
#include "app/editor/EditorView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/platform/BackgroundWork.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/DocumentTabs.h"
#include "core/editing/MyersDiff.h"
#include "core/sys/PathUtil.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <string_view>

namespace ombrel {
namespace {

using editing::MyersDiff::lineScriptBounded;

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

// A note's text for its diff: without a leading byte-order mark, which the editor does not show either.
QStringView withoutMark(const QString& text) {
    QStringView view(text);
    return view.startsWith(QChar(0xFEFF)) ? view.mid(1) : view;
}

// Whether `c` ends a line as the editor reads a note: LF, CR (alone or before LF), and the characters a
// QTextDocument takes as paragraph breaks.
bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

// A text's lines for its diff: each with its line break (CR LF as one), so that two lines that differ only in
// their ending are compared as different, and each without it, as the diff view shows it. The views point into
// `text`; a text ending in a break has a final empty line.
struct DiffLines {
    std::vector<std::u16string_view> compared;
    std::vector<std::u16string_view> shown;
};
DiffLines diffLines(std::u16string_view text) {
    DiffLines lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i])) continue;
        const std::size_t end = i;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        lines.compared.push_back(text.substr(start, i + 1 - start));
        lines.shown.push_back(text.substr(start, end - start));
        start = i + 1;
    }
    lines.compared.push_back(text.substr(start));
    lines.shown.push_back(text.substr(start));
    return lines;
}

// The shown note as it stands on disk once saved, line endings and all: the workspace's text the editor last took
// in or handed over while no edit came since (a note of mixed line endings keeps them until it is edited), else
// the editor's text written in the note's form, as the next save writes it.
QString storedFormOf(const QString& editorText, const QString& lastBound, const NoteForm& form, bool edited) {
    if (!edited && adoptNoteText(lastBound).editorText == editorText) return lastBound;
    return noteTextOf(editorText, form);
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

    // A review that came while the user typed starts once no key has come for the autosave's delay.
    pause_.setSingleShot(true);
    pause_.setInterval(pauseMs());
    connect(&coordinator_, &EditorCoordinator::typed, &pause_, qOverload<>(&AppTimer::start));
    connect(&pause_, &AppTimer::timeout, this, [this] {
        if (waitingID_) refreshDiffOverlay(queue_->pending());
    });

    // Each published list on a later turn, so that a decision's exit always comes before the list it caused.
    connect(queue_.get(), &EditApprovalQueue::pendingChanged, this, [this] { refreshDiffOverlay(queue_->pending()); },
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] { refreshDiffOverlay(queue_->pending()); }, Qt::QueuedConnection);
    connect(&coordinator_, &EditorCoordinator::shownDocumentChanged, this, &ProposalReview::shownDocumentChanged);
}

ProposalReview::~ProposalReview() {
    ++*generation_;
    if (keysWindow_) keysWindow_->removeEventFilter(this);
}

int ProposalReview::pauseMs() { return DocumentTabs::kAutosaveDelayMs; }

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
        stopWaiting();
        // A decision under way ends the review itself when its answer comes.
        if (active_ && !deciding_) exitDiff(true);
        return;
    }
    if (active_ && active_->id == found->id) return;
    if (deciding_) return;
    // The keys of a user who is typing go on into the note: the review waits for the pause.
    if (!active_ && pause_.isActive()) {
        waitForPause(*found);
        return;
    }
    enterDiff(*found);
}

void ProposalReview::waitForPause(const EditProposal& proposal) {
    if (waitingID_ == proposal.id) return;
    log(QStringLiteral("DiffOverlay: proposal id=") + toQString(proposal.id) +
        QStringLiteral(" waits for a pause in typing"));
    waitingID_ = proposal.id;
    showProposalPill(proposal);
}

void ProposalReview::stopWaiting() {
    if (!waitingID_) return;
    waitingID_.reset();
    if (pill_ && !active_) {
        pill_->deleteLater();
        pill_ = nullptr;
    }
}

void ProposalReview::shownDocumentChanged() {
    stopWaiting();
    if (active_) exitDiff(true);
    refreshDiffOverlay(queue_->pending());
}

bool ProposalReview::decidesByKey(const QKeyEvent& key) const {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    const int code = key.key();
    if (code != Qt::Key_Return && code != Qt::Key_Enter && code != Qt::Key_Backspace && code != Qt::Key_Delete)
        return false;
    if (!active_ || !diffView_ || !diffView_->isVisible()) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    // A field the keyboard is in has its own use for the keys (a line, a word deleted), whether or not it took
    // this one.
    const QWidget* focus = QApplication::focusWidget();
    return !qobject_cast<const QLineEdit*>(focus) && !qobject_cast<const QTextEdit*>(focus) &&
           !qobject_cast<const QPlainTextEdit*>(focus) && !qobject_cast<const QAbstractSpinBox*>(focus) &&
           !qobject_cast<const QComboBox*>(focus);
}

bool ProposalReview::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the window only when no widget on its way, nor a shortcut, took it: the sidebar's rows after a
    // click opened the note, say. The review's keys then decide it, as in the diff itself.
    if (watched == keysWindow_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (decidesByKey(*key)) {
            if (diffView_->keysEnabled) {
                if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) acceptDiff();
                else rejectDiff();
            }
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ProposalReview::enterDiff(const EditProposal& proposal) {
    if (!view_) return;
    EditorDocument* shown = coordinator_.shownDocument();
    if (!shown || !shown->fileURL) return;
    // Never one review over another: the first goes, and the editor's own text is what the next is diffed against.
    if (active_) exitDiff(true);
    waitingID_.reset();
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
    diffView_->onRefusedKey = [this] {
        if (pill_ && !deciding_ && !computing_) pill_->setMessage(QString::fromUtf8(kTypingRefused));
    };
    view_->stackSlot().addWidget(diffView_);
    view_->stackSlot().setCurrentWidget(diffView_);
    // Whatever gives the editor the keyboard meanwhile (a tab chosen, Return in the sidebar) gives it the diff.
    text.setFocusProxy(diffView_);
    if (hadFocus) diffView_->setFocus();
    keysWindow_ = view_->window();
    keysWindow_->installEventFilter(this);
    showProposalPill(proposal);

    const QString oldText = shown->editorText();
    const QString lastBound = shown->lastBound;
    const NoteForm form = shown->form;
    const bool edited = shown->editedSinceWrite;
    const bool deletion = proposal.kind == EditProposal::Kind::del;
    const std::string& newContent = newSideOf(proposal);
    // The rendering of the ops (or of the deleted note); run on the worker for long texts, where the conversions of
    // the new side cost as much as the rest. Both sides as they are stored: accepting writes the proposal's text
    // as it stands, so a line whose ending it changes is shown removed and added, never as unchanged.
    const auto rendering = [](const QString& oldText, const QString& lastBound, const NoteForm& form, bool edited,
                              const std::string& newContent, bool deletion) {
        if (deletion) return DiffView::renderDeletion(oldText);
        const QString oldNote = storedFormOf(oldText, lastBound, form, edited);
        const QString newNote = toQString(newContent);
        const DiffLines oldLines = diffLines(toU16View(withoutMark(oldNote)));
        const DiffLines newLines = diffLines(toU16View(withoutMark(newNote)));
        return DiffView::render(oldLines.shown, newLines.shown,
                                lineScriptBounded(oldLines.compared, newLines.compared).steps);
    };
    const qsizetype lines = lineCount(oldText) + (deletion ? 0 : editorLineCount(newContent));
    if (lines <= kBackgroundDiffLines) {
        auto [text, kinds] = rendering(oldText, lastBound, form, edited, newContent, deletion);
        showRendering(generation, text, kinds);
        return;
    }
    computing_ = true;
    updateControls();
    // The rendering's document is made on the worker too and moved to the GUI thread, which then only lets the view
    // take it over.
    // One worker: a review still computing when the next comes is dropped between its steps.
    reviewWorker(background_).start(
        this, [this, current = generation_, generation, oldText, lastBound, form, edited, active = active_, deletion,
               rendering, style = diffView_->documentStyle(), gui = thread()](const BackgroundWork::Courier& courier) {
            if (*current != generation) return;
            auto [text, kinds] = rendering(oldText, lastBound, form, edited, newSideOf(*active), deletion);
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
    if (!active_ && waitingID_) {
        pill_->setButtonsEnabled(false, false);
        pill_->setMessage(QString::fromUtf8(kWaitingForPause));
        return;
    }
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
    // The note as its autosave being written leaves it: the proposal is checked against that, and no save of the
    // text before it lands over what the accept writes.
    documents_.finishRunningSave();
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
    text.setFocusProxy(nullptr);
    if (keysWindow_) keysWindow_->removeEventFilter(this);
    keysWindow_ = nullptr;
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
    } else if (const std::optional<QString> accepted = EditApprovalQueue::proposedText(*proposal)) {
        coordinator_.applyAcceptedText(*accepted);
    }
}

}  // namespace ombrel
