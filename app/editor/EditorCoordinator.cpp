#include "app/editor/EditorCoordinator.h"

#include "app/editor/EditorNavigation.h"
#include "app/editor/LineNumberGutterView.h"
#include "app/editor/ParvaneTextView.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/platform/Preferences.h"
#include "app/platform/TraceLog.h"
#include "app/ui/Theme.h"
#include "app/workspace/DocumentTabs.h"
#include "app/workspace/LocationList.h"
#include "core/editing/LineRules.h"

#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace ombrel {
namespace {

// "16.0", as the log has always written a font size.
QString fontSizeText(double size) {
    QString text = QString::number(size, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

}  // namespace

EditorCoordinator::EditorCoordinator(BackgroundWork& background, DocumentTabs& documents, LocationList& locations,
                                     Preferences& preferences, std::function<void(const QString&)> log,
                                     ParvaneTextView& textView, LineNumberGutterView& gutter, QObject* parent)
    : QObject(parent),
      tabs_(documents),
      locations_(locations),
      background_(background),
      preferences_(preferences),
      log_(std::move(log)),
      textView_(&textView),
      gutterView_(&gutter),
      highlighter_(background, preferences, log_, this) {
    highlighter_.visibleBlocks = [this](const QTextDocument& document) -> std::optional<MarkdownSyntaxHighlighter::BlockSpan> {
        if (!textView_ || textView_->document() != &document) return std::nullopt;
        MarkdownSyntaxHighlighter::BlockSpan span{-1, -1};
        textView_->forEachShownBlock(textView_->viewport()->height(), [&](const QTextBlock& block, const QRectF&) {
            if (span.first < 0) span.first = block.blockNumber();
            span.last = block.blockNumber();
            return true;
        });
        if (span.first < 0) return std::nullopt;
        return span;
    };
    gutter.shownDocument = [this]() -> const EditorDocument* { return shown_; };
    pendingWrite_.setSingleShot(true);
    pendingWrite_.setInterval(kWriteDelayMs);
    connect(&pendingWrite_, &QTimer::timeout, this, [this] {
        if (shown_) writeBack(*shown_);
    });
    navigation_ = new EditorNavigation(*this, textView, gutter, log_);

    textView.onMoveToEnd = [this] {
        if (shown_) shown_->finishLoading();
    };
    textView.isInsideProtectedBlock = [this](int position) {
        return shown_ && shown_->isInsideProtectedBlock(position);
    };
    connect(&textView, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (gutterView_ && textView_) gutterView_->updateCurrentLine(textView_->textCursor().blockNumber());
    });
    connect(&textView, &QPlainTextEdit::blockCountChanged, this, &EditorCoordinator::layoutMargins);
    // The strip follows the text when it scrolls and repaints where whole lines were laid out again (the view
    // repaints its full width then); a blinking or moving caret, or a selection, leaves it alone.
    connect(&textView, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!gutterView_ || !textView_) return;
        if (dy != 0) {
            gutterView_->scroll(0, dy);
        } else if (rect.width() >= textView_->viewport()->width()) {
            const int top = textView_->viewport()->geometry().top() - gutterView_->geometry().top();
            gutterView_->update(0, rect.y() + top, gutterView_->width(), rect.height());
        }
    });
}

EditorCoordinator::~EditorCoordinator() {
    if (gutterView_) gutterView_->shownDocument = nullptr;
    // The view must not outlive the documents it shows.
    if (textView_) {
        textView_->setTextSource(nullptr);
        textView_->showDocument(nullptr);
    }
}

void EditorCoordinator::log(const QString& line) const {
    if (log_) log_(line);
}

EditorDocument* EditorCoordinator::document(const QUuid& id) const {
    const auto found = documents_.find(id);
    return found == documents_.end() ? nullptr : found->second.get();
}

QString EditorCoordinator::currentFileName() const {
    const std::optional<FilePath>& url = tabs_.currentFileURL();
    return url ? url->fileName() : QStringLiteral("Untitled");
}

// ---- Documents

EditorDocument& EditorCoordinator::makeDocument(const QUuid& id) {
    const bool active = tabs_.activeDocumentID() == id;
    auto document = std::make_unique<EditorDocument>(background_, id, active ? tabs_.currentFileURL() : std::nullopt,
                                                     Theme::editorFont(preferences_), &documentOwner_);
    document->showsLongLinesInPieces = true;
    EditorDocument* entry = document.get();
    connect(entry->document(), &QTextDocument::contentsChange, entry->document(),
            [this, entry](int position, int removed, int added) { contentsChanged(*entry, position, removed, added); });
    entry->onPartTakenIn = [this, entry](int end) {
        keepBeforeAddedText(entry->caret, end);  // the caret of a tab not shown
        if (textView_ && shown_ == entry) textView_->keepCursorsBeforeAddedText(end);
    };
    documents_[id] = std::move(document);
    return *entry;
}

void EditorCoordinator::start() {
    EditorDocument& document = makeDocument(tabs_.activeDocumentID().value_or(QUuid()));
    show(document);
    loadActiveText(document);
    document.withCharacterCount(
        [this](qint64 count) { log(QStringLiteral("EditorView created (%1 chars)").arg(count)); });
}

EditorDocument::TextLoader EditorCoordinator::loaderFor(const EditorDocument& document) const {
    if (!textView_ || shown_ != &document) return nullptr;
    // The view's own loading lays out only what it shows, from the start; filled behind its back, the view would
    // follow its caret, which the new text moves to the end, and lay out the whole text.
    return [view = textView_](const QString& text) { view->setPlainText(text); };
}

void EditorCoordinator::loadActiveText(EditorDocument& document) {
    if (!tabs_.activeDocumentID() || *tabs_.activeDocumentID() != document.id()) return;
    isUpdating_ = true;
    document.adopt(tabs_.currentFileText(), loaderFor(document));
    isUpdating_ = false;
    if (textView_ && shown_ == &document) textView_->setTextCursor(QTextCursor(document.document()));
}

void EditorCoordinator::show(EditorDocument& document) {
    if (!textView_) return;
    if (shown_) shown_->caret = textView_->textCursor();
    // A list opened on the text shown before has nothing to complete in this one.
    WikiLinkCompletionManager& completion = textView_->completion();
    if (completion.activeTextView() == textView_) completion.hide();
    shown_ = &document;
    textView_->setTextSource(&document);
    textView_->showDocument(document.document());
    navigation_->textReplaced();
    if (document.document()->defaultFont() != textView_->font()) document.document()->setDefaultFont(textView_->font());
    // setDocument puts the caret at the start; each tab keeps its own.
    textView_->setTextCursor(document.caret);
    if (gutterView_) {
        gutterView_->updateCurrentLine(document.caret.blockNumber());
        gutterView_->update();
    }
    layoutMargins();
}

EditorCoordinator::Binding EditorCoordinator::bindActiveDocument() {
    const QUuid id = tabs_.activeDocumentID().value_or(QUuid());
    if (shown_ && shown_->id() == id) {
        if (shown_->fileURL == tabs_.currentFileURL()) return Binding::same;
        // Another file in the same tab, or the same text under a new name (saved as, renamed, moved).
        shown_->fileURL = tabs_.currentFileURL();
        const QString& bound = tabs_.currentFileText();
        if (bound.isSharedWith(shown_->lastBound) || adoptNoteText(bound).editorText == shown_->editorText()) {
            return Binding::same;
        }
        reloadFile(*shown_);
        return Binding::reloaded;
    }
    pendingWrite_.stop();
    if (EditorDocument* existing = document(id)) {
        show(*existing);
        return Binding::switched;
    }
    EditorDocument& adopted = makeDocument(id);
    show(adopted);
    loadActiveText(adopted);
    return Binding::adopted;
}

void EditorCoordinator::reloadFile(EditorDocument& document) {
    // Loaded afresh, so that no undo step can bring back the text of the file the tab showed before.
    loadActiveText(document);
}

void EditorCoordinator::closeDocumentsOfClosedTabs() {
    QSet<QUuid> open;
    for (const OpenDocument& tab : tabs_.openDocuments()) open.insert(tab.id);
    for (auto it = documents_.begin(); it != documents_.end();) {
        if (!open.contains(it->first) && it->second.get() != shown_) it = documents_.erase(it);
        else ++it;
    }
}

// ---- Updates

void EditorCoordinator::update() {
    if (!textView_) return;
    const EditorDocument* shownBefore = shown_;
    const std::optional<FilePath> fileBefore = shown_ ? shown_->fileURL : std::nullopt;
    layoutMargins();
    const bool samePosition = lastPositionSyncID_ && *lastPositionSyncID_ == inputs.positionSyncID;
    lastPositionSyncID_ = inputs.positionSyncID;
    if (!samePosition) pendingWrite_.stop();
    const Binding binding = bindActiveDocument();
    // After binding, so that the document of a tab just closed goes now, not with the next update.
    closeDocumentsOfClosedTabs();
    if (inputs.mode == ViewMode::edit && (!lastMode_ || *lastMode_ == ViewMode::preview || !samePosition)) {
        navigation_->restoreScroll();
        // After the current turn, once the document area has shown the editor.
        QTimer::singleShot(0, textView_, [view = textView_] {
            if (!view) return;
            // A proposal's diff shown over the text takes the keys in its place.
            QWidget* keys = view->focusProxy() ? view->focusProxy() : view.data();
            if (keys->isVisible() && view->window()->isActiveWindow()) keys->setFocus();
        });
    }
    lastMode_ = inputs.mode;
    const int count = ++updateCount_;
    const bool logged = count < 6 || count % 100 == 0;
    // Every update and every keystroke is traced, never written to the diagnostic log.
    if (logged) TraceLog::line(QStringLiteral("EditorView update #%1").arg(count));
    if (shown_) textView_->documentURL = shown_->fileURL;
    applyStyling(count, binding);
    if (logged) TraceLog::line(QStringLiteral("EditorView update #%1 done").arg(count));
    if (!samePosition || shown_ != shownBefore || (shown_ && shown_->fileURL != fileBefore)) emit shownDocumentChanged();
}

bool EditorCoordinator::styledForCurrentLook(const EditorDocument& document) const {
    return document.styledFor == StylingKey{Theme::isDark(), Theme::editorFontSize(preferences_)};
}

void EditorCoordinator::applyStyling(int count, Binding binding) {
    const bool dark = Theme::isDark();
    const double fontSize = Theme::editorFontSize(preferences_);
    bool styled = false;
    if (lastColorScheme_ != dark || lastFontSize_ != fontSize) {
        if (count <= 5) {
            log(QStringLiteral("EditorView update #%1: appearance changed (scheme=%2, fontSize=%3)")
                    .arg(count)
                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), fontSizeText(fontSize)));
        }
        lastColorScheme_ = dark;
        lastFontSize_ = fontSize;
        const QFont font = Theme::editorFont(preferences_);
        if (textView_->font() != font) textView_->setFont(font);
        layoutMargins();
        if (shown_) {
            isHighlightingInProgress_ = true;
            highlighter_.highlightAll(*shown_, QStringLiteral("appearance"));
            isHighlightingInProgress_ = false;
            styled = true;
        }
        if (gutterView_) gutterView_->update();
    } else if (binding == Binding::switched && shown_ && !styledForCurrentLook(*shown_)) {
        // Coloured last under another appearance or font size.
        isHighlightingInProgress_ = true;
        highlighter_.highlightAll(*shown_, QStringLiteral("appearance"));
        isHighlightingInProgress_ = false;
        styled = true;
    }
    if (!shown_) return;
    if (binding == Binding::adopted || binding == Binding::reloaded) {
        // A text the editor has not shown before: in the editor's terms an external text.
        shown_->withCharacterCount([this, count](qint64 chars) {
            log(QStringLiteral("EditorView update #%1: external text change (%2 chars)").arg(count).arg(chars));
        });
        if (!styled) {
            isHighlightingInProgress_ = true;
            highlighter_.highlightAll(*shown_, QStringLiteral("externalText"));
            isHighlightingInProgress_ = false;
        }
        return;
    }
    checkText(count, binding);
}

void EditorCoordinator::checkText(int count, Binding) {
    if (isUpdating_) {
        if (count <= 5) TraceLog::line(QStringLiteral("EditorView update #%1: skipped text check (isUpdating)").arg(count));
        return;
    }
    if (!shown_ || !tabs_.activeDocumentID()) return;
    // While a write of an edit is pending the view holds the newer text. A flush hands the edit over and leaves the
    // write armed with nothing to write: a text the workspace took since (a link made, a change on disk) is the
    // newer one, and the view takes it now, as no later check would.
    if (pendingWrite_.isActive() && shown_->editedSinceWrite) return;
    const QString& bound = tabs_.currentFileText();
    // The editor's own last write, or a text already looked at: nothing new, and nothing to convert.
    if (bound.isSharedWith(shown_->lastBound)) return;
    AdoptedText adopted = adoptNoteText(bound);
    shown_->form = adopted.form;
    shown_->lastBound = bound;
    if (adopted.editorText == shown_->editorText()) return;
    applyExternalText(*shown_, adopted.editorText, count);
}

void EditorCoordinator::applyExternalText(EditorDocument& document, const QString& editorText, int count) {
    const bool countNow = editorText.size() < EditorDocument::kBackgroundCountSize;
    const auto logChange = [this, count](qint64 chars) {
        log(QStringLiteral("EditorView update #%1: external text change (%2 chars)").arg(count).arg(chars));
    };
    if (countNow) logChange(graphemeCount(editorText));

    // Only the changed middle is replaced, as one undoable edit; the caret and the scroll position stay.
    isUpdating_ = true;
    const QTextCursor selection = textView_->textCursor();
    const int anchor = selection.anchor();
    const int position = selection.position();
    const int scroll = textView_->verticalScrollBar()->value();
    document.replaceChangedMiddle(editorText, kLargestMiddleEdit, loaderFor(document));
    if (shown_ == &document) {
        const int length = int(document.size());
        QTextCursor restored(document.document());
        restored.setPosition(std::min(anchor, length));
        restored.setPosition(std::min(position, length), QTextCursor::KeepAnchor);
        textView_->setTextCursor(restored);
        textView_->verticalScrollBar()->setValue(scroll);
    }
    if (!countNow) document.withCharacterCount(logChange);
    isHighlightingInProgress_ = true;
    highlighter_.highlightAll(document, QStringLiteral("externalText"));
    isHighlightingInProgress_ = false;
    if (gutterView_) {
        gutterView_->update();
        gutterView_->updateCurrentLine(textView_->textCursor().blockNumber());
    }
    isUpdating_ = false;
    document.editedSinceWrite = false;
}

// ---- The keystroke pipeline

void EditorCoordinator::contentsChanged(EditorDocument& document, int position, int removed, int added) {
    const std::optional<editing::TextChange> edit = document.applyChange(position, removed, added);
    if (&document != shown_ || !textView_ || document.isTakingInPart()) return;
    if (!edit) {  // a whole text taken in is no edit
        navigation_->textReplaced();
        return;
    }
    const editing::TextChange& change = *edit;
    navigation_->textChanged(change);
    if (isUpdating_) {
        TraceLog::line(QStringLiteral("textDidChange skipped (isUpdating)"));
        return;
    }
    if (TraceLog::isOn()) {
        document.withCharacterCount([](qint64 chars) { TraceLog::line(QStringLiteral("textDidChange (%1 chars)").arg(chars)); });
    }
    document.editedSinceWrite = true;
    QScrollBar* scroll = textView_->verticalScrollBar();
    const int kept = scroll->value();
    isHighlightingInProgress_ = true;
    highlighter_.highlightAround(document, {change.location, change.removedLength}, change.insertedLength,
                                 QStringLiteral("textDidChange"));
    isHighlightingInProgress_ = false;
    // Restyling never moves the visible text.
    if (scroll->value() != kept) scroll->setValue(kept);
    if (gutterView_) gutterView_->update();
    updateWikiLinkCompletion(document, change);
    ++editGeneration_;
    pendingWrite_.start();  // a newer change drops the write an earlier one scheduled
    emit typed();
}

void EditorCoordinator::updateWikiLinkCompletion(EditorDocument& document, const editing::TextChange& change) {
    WikiLinkCompletionManager& completion = textView_->completion();
    completion.setLocations(&locations_);
    // The text up to the caret or the edit's end, whichever is later, is all the list reads.
    const std::u16string_view text =
        document.prefix(std::max<qsizetype>(textView_->textCursor().position(), change.location + change.insertedLength));
    const std::u16string_view inserted =
        editing::slice(text, editing::clampedRange({change.location, change.insertedLength}, int32_t(text.size())));
    completion.textEdited(*textView_, text, textView_->textCursor().position(), inserted, document.protectedRanges());
}

void EditorCoordinator::flush() {
    if (shown_) writeBack(*shown_);
}

void EditorCoordinator::writeBack(EditorDocument& document) {
    if (!document.editedSinceWrite || !tabs_.activeDocumentID() ||
        *tabs_.activeDocumentID() != document.id()) {
        return;
    }
    if (document.form.mixed) {
        log(QStringLiteral("Editor: line endings of %1 saved as %2")
                .arg(currentFileName(), lineEndingName(document.form.lineEnding)));
        document.form.mixed = false;
    }
    // An LF note without a mark (and without lines shown in pieces) is handed over as the editor's own text,
    // shared, not copied, with the stretch its edits changed, so that the workspace compares no more than that.
    QString text = noteTextOf(document.editorText(), document.form);
    const std::optional<EditorDocument::HandedChange> change = document.handOver(text);
    document.editedSinceWrite = false;
    document.lastBound = text;
    if (change) tabs_.setCurrentFileText(text, change->before, change->stretch);
    else tabs_.setCurrentFileText(text);
}

// ---- Layout and navigation

void EditorCoordinator::layoutMargins() {
    if (!textView_ || !gutterView_) return;
    const int width = inputs.showLineNumbers ? gutterView_->requiredWidth() : 0;
    gutterView_->setVisible(inputs.showLineNumbers);
    const std::pair<int, int> margins{width, inputs.extraTopInset};
    if (margins_ == margins) return;
    margins_ = margins;
    textView_->setMargins(gutterView_, width, inputs.extraTopInset);
}

void EditorCoordinator::scrollToLine(int line) { navigation_->scrollToLine(line); }

}  // namespace ombrel
