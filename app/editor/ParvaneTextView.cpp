#include "app/editor/ParvaneTextView.h"

#include "app/editor/EditorDocument.h"

#include "app/editor/EditorText.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/platform/CoreConversions.h"
#include "app/ui/DocumentExporter.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include <vector>

namespace ombrel {
namespace {

using editing::FormattingCommands::Command;

constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The context menu's "Text Format" submenu; a null title is a separator.
struct FormatItem {
    const char* title;
    Command command;
    QKeySequence hint;
};
constexpr Command kNone = Command::insertPageBreak;  // on separators only: the page break has no item here

}  // namespace

ParvaneTextView::ParvaneTextView(Preferences& preferences, std::shared_ptr<SpellChecker> spellChecker,
                                 WikiLinkCompletionManager& completion, QWidget* parent)
    : PersistentTextCheckingTextView(preferences, std::move(spellChecker), parent), completion_(completion) {
    setObjectName(QStringLiteral("editor"));
    setFrameShape(QFrame::NoFrame);
    setCursorWidth(kCaretWidth);
    // The margins around the viewport are the text's own background.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &ParvaneTextView::scrollBarMoved);
}

QString ParvaneTextView::editorText() const {
    return source_ ? source_->mirror() : fromDocumentText(document()->toRawText());
}

std::optional<editing::TextViewRules::WikiLinkTarget> ParvaneTextView::wikiLinkAt(int index) const {
    if (source_) return editing::TextViewRules::wikiLinkAt(source_->text(), index);
    const QString text = editorText();
    return editing::TextViewRules::wikiLinkAt(toU16View(text), index);
}

int ParvaneTextView::characterIndexAt(const QPoint& viewportPoint) const {
    int index = -1;
    forEachShownBlock(viewportPoint.y(), [&](const QTextBlock& block, const QRectF& bounds) {
        if (viewportPoint.y() >= bounds.bottom()) return true;
        const QTextLayout* layout = block.layout();
        const QPointF local = QPointF(viewportPoint) - bounds.topLeft();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (local.y() >= line.y() && local.y() < line.y() + line.height()) {
                // On the character, not the nearest boundary: the right half of a link's last "]" is still the link.
                index = block.position() + line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            }
        }
        return false;
    });
    return index;
}

void ParvaneTextView::setMargins(QWidget* gutter, int gutterWidth, int extraTopInset) {
    gutter_ = gutter;
    gutterWidth_ = gutterWidth;
    setViewportMargins(gutterWidth + kSideMargin, extraTopInset, kSideMargin, extraTopInset);
    placeGutter();
}

void ParvaneTextView::placeGutter() {
    if (!gutter_) return;
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), gutterWidth_, area.height());
}

void ParvaneTextView::resizeEvent(QResizeEvent* event) {
    PersistentTextCheckingTextView::resizeEvent(event);
    placeGutter();
}

std::optional<QRect> ParvaneTextView::selectionAnchorRect() const {
    const QTextCursor selection = textCursor();
    QTextCursor start(document());
    start.setPosition(selection.selectionStart());
    const QTextBlock block = start.block();
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0) return std::nullopt;
    const QRect caret = cursorRect(start);
    if (!selection.hasSelection()) return caret.width() > 0 ? caret : QRect(caret.topLeft(), QSize(1, caret.height()));
    QTextCursor end(document());
    end.setPosition(selection.selectionEnd());
    const QRect last = cursorRect(end);
    if (last.top() == caret.top()) return QRect(caret.left(), caret.top(), std::max(1, last.left() - caret.left()), caret.height());
    const QRectF text = blockBoundingGeometry(block).translated(contentOffset());
    return QRect(int(text.left()), caret.top(), std::max(1, int(text.width())), caret.height());
}

bool ParvaneTextView::validateCommand(const QString& slot) const {
    if (slot == QLatin1String("presentInlineCommandSelection") || slot == QLatin1String("presentInlineCommandDocument")) {
        return bool(onPresentInlineCommand);
    }
    if (slot == QLatin1String("print")) return exporter != nullptr;
    return PersistentTextCheckingTextView::validateCommand(slot);
}

// ---- Keys and the pointer

bool ParvaneTextView::reachesEnd(const QKeyEvent& event) const {
    if (event.matches(QKeySequence::MoveToEndOfDocument) || event.matches(QKeySequence::SelectEndOfDocument) ||
        event.matches(QKeySequence::SelectAll)) {
        return true;
    }
    if (!event.matches(QKeySequence::MoveToNextPage) && !event.matches(QKeySequence::SelectNextPage)) return false;
    // Within a page of the end, for the view or for the caret (the scroll bar counts lines; a block holds one or more).
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() + bar->pageStep() >= bar->maximum() ||
           textCursor().blockNumber() + bar->pageStep() >= document()->blockCount() - 1;
}

void ParvaneTextView::scrollBarMoved(int action) {
    QScrollBar* bar = verticalScrollBar();
    if (!onMoveToEnd || action == QAbstractSlider::SliderNoAction || bar->sliderPosition() < bar->maximum()) return;
    const int bottom = bar->maximum();
    onMoveToEnd();
    // Dragged or sent to the bottom, the bar goes to the bottom of the whole text; a step or the wheel that reached
    // the end of what was in stays at the place reached, and the next goes on.
    if (bar->maximum() > bottom && (action == QAbstractSlider::SliderToMaximum || bar->isSliderDown()))
        bar->setSliderPosition(bar->maximum());
}

void ParvaneTextView::selectAll() {
    if (onMoveToEnd) onMoveToEnd();
    PersistentTextCheckingTextView::selectAll();
}

bool ParvaneTextView::steerCompletion(QKeyEvent* event) {
    WikiLinkCompletionManager& completion = completion_;
    if (!completion.isVisible() || completion.activeTextView() != this) return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        if (completion.hasCommittableSelection()) {
            completion.commitSelection();
            return true;
        }
        completion.hide();  // the key goes on to the text
        return false;
    case Qt::Key_Escape:
        completion.hide();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        completion.hide();
        return false;
    case Qt::Key_Down:
        completion.moveSelectionDown();
        return true;
    case Qt::Key_Up:
        completion.moveSelectionUp();
        return true;
    default:
        return false;
    }
}

void ParvaneTextView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kChordModifiers;
    const int key = event->key();
    if (steerCompletion(event)) {
        event->accept();
        return;
    }
    // Backspace and Delete beside a display break act on the character beyond it, as if the break were not there:
    // the break is no character of the note.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !textCursor().hasSelection()) {
        QTextCursor cursor = textCursor();
        int position = cursor.position();
        if (key == Qt::Key_Backspace) {
            while (position > 0 && isDisplayBreak(position - 1)) --position;
        } else {
            while (isDisplayBreak(position)) ++position;
        }
        if (position != cursor.position()) {
            cursor.setPosition(position);
            setTextCursor(cursor);
        }
    }
    if (modifiers == Qt::ShiftModifier && isReturn(key)) {
        QKeyEvent plain(event->type(), key, event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        PersistentTextCheckingTextView::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        // "f" with Ctrl and anything but Shift; Ctrl+F alone is the Find menu item's, Ctrl+Shift+F the window's.
        if (key == Qt::Key_F && !(modifiers & Qt::ShiftModifier)) {
            showFindPanel();
            event->accept();
            return;
        }
        if (key == Qt::Key_E && modifiers == Qt::ControlModifier) {
            presentInlineCommandSelection();
            event->accept();
            return;
        }
        if (key == Qt::Key_E && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            presentInlineCommandDocument();
            event->accept();
            return;
        }
        if (isDiffActive && modifiers == Qt::ControlModifier) {
            if (isReturn(key)) {
                if (onAcceptDiff) onAcceptDiff();
                event->accept();
                return;
            }
            if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
                if (onRejectDiff) onRejectDiff();
                event->accept();
                return;
            }
        }
    }
    if (onMoveToEnd && reachesEnd(*event)) onMoveToEnd();
    PersistentTextCheckingTextView::keyPressEvent(event);
}

void ParvaneTextView::mousePressEvent(QMouseEvent* event) {
    completion_.hide();
    if (onMousePressed) onMousePressed();
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        const int index = characterIndexAt(event->position().toPoint());
        const int length = document()->characterCount() - 1;
        if (index >= 0 && index < length) {
            if (const auto link = wikiLinkAt(index)) {
                // Followed, or with no one to follow it ignored; either way the caret stays.
                if (onWikiLinkClicked) {
                    std::optional<QString> heading;
                    if (link->heading) heading = toQString(*link->heading);
                    onWikiLinkClicked(toQString(link->target), heading);
                }
                event->accept();
                return;
            }
        }
    }
    PersistentTextCheckingTextView::mousePressEvent(event);
}

// ---- Paste

bool ParvaneTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasUrls() || source->hasText() || PersistentTextCheckingTextView::canInsertFromMimeData(source);
}

void ParvaneTextView::insertFromMimeData(const QMimeData* source) {
    std::optional<QString> insertion;
    if (source->hasUrls()) {
        std::vector<std::u16string> files;
        for (const QUrl& url : source->urls()) {
            if (url.isLocalFile()) files.emplace_back(toU16View(url.toLocalFile()));
        }
        if (const auto links = editing::TextViewRules::imageLinks(files)) insertion = toQString(*links);
    }
    if (!insertion && source->hasText()) {
        const QString text = source->text();
        if (const auto link = editing::TextViewRules::imageLinkForPastedText(toU16View(text))) insertion = toQString(*link);
        else insertion = text;
    }
    if (!insertion) {
        PersistentTextCheckingTextView::insertFromMimeData(source);
        return;
    }
    insertAsOneEdit(*insertion);
}

bool ParvaneTextView::isDisplayBreak(int position) const {
    return source_ && position >= 0 && position < source_->size() && source_->at(position) == QChar(kDisplayBreak);
}

QMimeData* ParvaneTextView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    if (source_ && selection.hasSelection()) {
        const QStringView selected = source_->slice(selection.selectionStart(), selection.selectionEnd());
        if (selected.contains(QChar(kDisplayBreak))) {
            auto* data = new QMimeData;
            data->setText(withoutDisplayBreaks(selected.toString()));
            return data;
        }
    }
    return PersistentTextCheckingTextView::createMimeDataFromSelection();
}

void ParvaneTextView::dropEvent(QDropEvent* event) {
    // A move within the view is one edit in two places, reported as one change spanning both, and the editor's copy
    // of the text could not tell the display breaks between them from line feeds: in a note with lines shown in
    // pieces the dragged text is copied instead.
    const bool fromHere = event->source() == this || event->source() == viewport();
    if (fromHere && event->dropAction() == Qt::MoveAction && source_ && !source_->displayBreaks().empty()) {
        event->setDropAction(Qt::CopyAction);
    }
    PersistentTextCheckingTextView::dropEvent(event);
}

void ParvaneTextView::insertAsOneEdit(const QString& text) {
    if (isDiffActive) return;  // the note is under review: no change reaches it
    // One undo step of its own: without the block Qt would merge it with the characters typed just before.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

// ---- Formatting

void ParvaneTextView::perform(Command command) {
    if (isDiffActive) return;  // the note is under review: no change reaches it
    // The command works on the note's own text, without the breaks between the pieces of a line shown in
    // pieces: a break in its replacement would come into the document as a block separator, that is a line
    // feed.
    const auto inText = [this](int position) {
        return source_ ? int(source_->editorPosition(position)) : position;
    };
    const auto inDocument = [this](int position, bool before) {
        return source_ ? int(source_->mirrorPosition(position, before)) : position;
    };
    const QTextCursor selection = textCursor();
    const int start = inText(selection.selectionStart());
    const editing::TextRange selected{start, inText(selection.selectionEnd()) - start};
    const QString text = source_ ? source_->editorText() : editorText();
    const editing::FormattingCommands::TextEdit edit =
        editing::FormattingCommands::edit(command, toU16View(text), selected);
    // Only the stretch the command changes is replaced, so the breaks outside it stay; those inside it go, as
    // they do under typed text.
    const QString replacement = toQString(edit.replacement);
    const auto [same, oldEnd, newEnd] =
        changedMiddle(QStringView(text).sliced(edit.range.location, edit.range.length), replacement);
    const int from = inDocument(edit.range.location + int(same), false);
    const int to = std::max(from, inDocument(edit.range.location + int(oldEnd), true));
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(replacement.sliced(same, newEnd - same));
    cursor.endEditBlock();
    // The document as the edit left it.
    const int afterStart = inDocument(edit.selectionAfter.location, false);
    QTextCursor after(document());
    after.setPosition(afterStart);
    after.setPosition(std::max(afterStart, inDocument(edit.selectionAfter.end(), true)),
                      QTextCursor::KeepAnchor);
    setTextCursor(after);
    ensureCursorVisible();
}

void ParvaneTextView::toggleBold() { perform(Command::toggleBold); }
void ParvaneTextView::toggleItalic() { perform(Command::toggleItalic); }
void ParvaneTextView::insertLink() { perform(Command::insertLink); }
void ParvaneTextView::insertHeading() { perform(Command::insertHeading); }
void ParvaneTextView::toggleStrikethrough() { perform(Command::toggleStrikethrough); }
void ParvaneTextView::insertImage() { perform(Command::insertImage); }
void ParvaneTextView::toggleBulletList() { perform(Command::toggleBulletList); }
void ParvaneTextView::toggleNumberedList() { perform(Command::toggleNumberedList); }
void ParvaneTextView::toggleTodoList() { perform(Command::toggleTodoList); }
void ParvaneTextView::toggleBlockquote() { perform(Command::toggleBlockquote); }
void ParvaneTextView::insertHorizontalRule() { perform(Command::insertHorizontalRule); }
void ParvaneTextView::insertMarkdownTable() { perform(Command::insertMarkdownTable); }
void ParvaneTextView::toggleInlineCode() { perform(Command::toggleInlineCode); }
void ParvaneTextView::insertCodeBlock() { perform(Command::insertCodeBlock); }
void ParvaneTextView::toggleInlineMath() { perform(Command::toggleInlineMath); }
void ParvaneTextView::insertMathBlock() { perform(Command::insertMathBlock); }
void ParvaneTextView::insertPageBreak() { perform(Command::insertPageBreak); }

// ---- Requests the editor answers

void ParvaneTextView::presentInlineCommandSelection() {
    if (onPresentInlineCommand) {
        onPresentInlineCommand(textCursor().hasSelection() ? InlineCommandMode::selection : InlineCommandMode::document);
    }
}

void ParvaneTextView::presentInlineCommandDocument() {
    if (onPresentInlineCommand) onPresentInlineCommand(InlineCommandMode::document);
}

void ParvaneTextView::showFindPanel() {
    if (onShowFind) onShowFind();
}

void ParvaneTextView::print() {
    if (!exporter) return;
    if (onWillPrint) onWillPrint();
    exporter->printDocument();
}

// ---- Context menu

QMenu* ParvaneTextView::makeContextMenu(const QPoint& position) {
    static const FormatItem items[] = {
        {"Headers", Command::insertHeading, {}},
        {nullptr, kNone, {}},
        {"Bold", Command::toggleBold, QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"Italic", Command::toggleItalic, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"Strikethrough", Command::toggleStrikethrough, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)},
        {nullptr, kNone, {}},
        {"Insert Link", Command::insertLink, {}},
        {"Insert Image", Command::insertImage, {}},
        {nullptr, kNone, {}},
        {"List", Command::toggleBulletList, {}},
        {"Ordered List", Command::toggleNumberedList, {}},
        {"Todo", Command::toggleTodoList, {}},
        {nullptr, kNone, {}},
        {"Quote", Command::toggleBlockquote, {}},
        {"Horizontal Rule", Command::insertHorizontalRule, {}},
        {"Table", Command::insertMarkdownTable, {}},
        {nullptr, kNone, {}},
        {"Code", Command::toggleInlineCode, {}},
        {"Code Block", Command::insertCodeBlock, {}},
        {nullptr, kNone, {}},
        {"Math", Command::toggleInlineMath, {}},
        {"Math Block", Command::insertMathBlock, {}},
    };
    QMenu* menu = PersistentTextCheckingTextView::makeContextMenu(position);
    // Qt's own item selects on the view's text control, past this view's Select All.
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("select-all")) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, &ParvaneTextView::selectAll);
    }
    auto* format = new QMenu(QStringLiteral("Text Format"), menu);
    for (const FormatItem& item : items) {
        if (!item.title) {
            format->addSeparator();
            continue;
        }
        QAction* action = format->addAction(QString::fromUtf8(item.title));
        if (!item.hint.isEmpty()) {
            action->setShortcut(item.hint);
            action->setShortcutVisibleInContextMenu(true);
        }
        // On the view the menu was opened on, whichever widget has the focus meanwhile.
        connect(action, &QAction::triggered, this, [this, command = item.command] { perform(command); });
    }
    QAction* first = menu->actions().value(0);
    menu->insertMenu(first, format);
    menu->insertSeparator(first);
    return menu;
}

bool ParvaneTextView::isExemptFromSpelling(int position) const {
    return isInsideProtectedBlock && isInsideProtectedBlock(position);
}

}  // namespace ombrel
