/*
 * Shows a diff as a read-only document with one block per line, the line's kind stored as the
 * block's user state. The text and kinds come from render() or renderDeletion(); makeDocument()
 * turns them into a document and adoptDocument() puts it in the view. Removed lines get italics
 * and a faded colour as layout formats, while the band behind added lines and the strike through
 * removed ones are painted around the normal text drawing. Chords for the decision go to
 * callbacks, and those for inline commands to the text view.
 */
#include "app/editor/DiffView.h"

#include "app/editor/ParvaneTextView.h"
#include "app/ui/Theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <utility>

namespace ombrel {
namespace {

using Kind = DiffView::LineKind;

// The modifiers that tell chords apart. Masking with these drops the keypad flag, so Ctrl+Enter on
// the keypad matches as well.
constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// The orange and green the rendering uses, light and dark.
QColor orange() { return Theme::isDark() ? QColor::fromRgbF(1.0f, 0.624f, 0.039f) : QColor::fromRgbF(1.0f, 0.584f, 0.0f); }
QColor green() { return Theme::isDark() ? QColor::fromRgbF(0.188f, 0.820f, 0.345f) : QColor::fromRgbF(0.204f, 0.780f, 0.349f); }

}  // namespace

DiffView::DiffView(ParvaneTextView& textView, QWidget* parent) : QPlainTextEdit(parent), textView_(&textView) {
    setObjectName(QStringLiteral("diffView"));
    auto* document = new QTextDocument(this);
    // QPlainTextEdit accepts only documents with this kind of layout, so makeDocument() sets one
    // too.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setUndoRedoEnabled(false);
    // Margin, font and side margins are taken from the text view, so that text sits in the diff as
    // it does in the editor.
    document->setDocumentMargin(textView.document()->documentMargin());
    setDocument(document);
    setReadOnly(true);
    // Selectable with the mouse and copyable, without a caret: the keys are the review's.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(textView.font());
    setViewportMargins(ParvaneTextView::kSideMargin, 0, ParvaneTextView::kSideMargin, 0);
}

namespace {

// The lines joined with line feeds, and their kinds: `lineOf` and `kindOf` read one entry of `entries`.
template <typename Entries, typename LineOf, typename KindOf>
std::pair<QString, std::vector<Kind>> joinLines(const Entries& entries, LineOf lineOf, KindOf kindOf) {
    qsizetype length = 0;
    // Only a reservation: it counts a line feed for each line, one more than the joined text
    // holds.
    for (const auto& entry : entries) length += qsizetype(lineOf(entry).size()) + 1;
    QString text;
    text.reserve(length);
    std::vector<Kind> kinds;
    kinds.reserve(entries.size());
    bool first = true;
    for (const auto& entry : entries) {
        // False for the first line only, so feeds stand between lines and not after the last: "a"
        // and "b" give "a\nb", two blocks for two kinds.
        if (!std::exchange(first, false)) text += u'\n';
        const std::u16string_view line = lineOf(entry);
        text.append(reinterpret_cast<const QChar*>(line.data()), qsizetype(line.size()));
        kinds.push_back(kindOf(entry));
    }
    return {std::move(text), std::move(kinds)};
}

}  // namespace

std::pair<QString, std::vector<Kind>> DiffView::render(const std::vector<editing::MyersDiff::Op>& ops) {
    return joinLines(
        ops, [](const editing::MyersDiff::Op& op) { return std::u16string_view(op.text); },
        [](const editing::MyersDiff::Op& op) { return op.kind; });
}

std::pair<QString, std::vector<Kind>> DiffView::render(std::span<const std::u16string_view> oldLines,
                                                      std::span<const std::u16string_view> newLines,
                                                      const std::vector<editing::MyersDiff::Step>& steps) {
    return joinLines(
        steps,
        [&](const editing::MyersDiff::Step& step) {
            // A step's line number counts in the new text for an added line and in the old text
            // otherwise, so unchanged lines are read from the old one.
            return step.kind == Kind::added ? newLines[step.line] : oldLines[step.line];
        },
        [](const editing::MyersDiff::Step& step) { return step.kind; });
}

std::pair<QString, std::vector<Kind>> DiffView::renderDeletion(const QString& oldText) {
    // One more line than there are feeds, as the document will have blocks: "a\nb\n" gives 3, the
    // last for the empty line at the end.
    const std::size_t lines = std::size_t(oldText.count(u'\n')) + 1;
    return {oldText, std::vector<Kind>(lines, Kind::removed)};
}

void DiffView::setLines(const QString& text, const std::vector<LineKind>& kinds) {
    adoptDocument(makeDocument(text, kinds, documentStyle()));
}

// Gathers what depends on the widget or the theme, so that makeDocument() works from its arguments
// without reading the view.
DiffView::DocumentStyle DiffView::documentStyle() const {
    return {font(), document()->documentMargin(), removedFormat()};
}

std::unique_ptr<QTextDocument> DiffView::makeDocument(const QString& text, const std::vector<LineKind>& kinds,
                                                      const DocumentStyle& style) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(style.margin);
    document->setDefaultFont(style.font);
    document->setPlainText(text);
    QTextBlock block = document->begin();
    for (std::size_t i = 0; block.isValid(); block = block.next(), ++i) {
        // Blocks without a kind count as equal. That covers an empty diff, where the kinds are
        // empty but the document still has one block.
        block.setUserState(int(i < kinds.size() ? kinds[i] : Kind::equal));
        // Each block's layout made here: the view's first layout pass over the blocks would otherwise make them all.
        block.layout();
    }
    applyFormats(*document, style.removed);
    return document;
}

void DiffView::adoptDocument(std::unique_ptr<QTextDocument> made) {
    QTextDocument* previous = document();
    // The view takes ownership through the parent. The document must not be null and needs the
    // plain text layout that makeDocument() gives it.
    QTextDocument* next = made.release();
    next->setParent(this);
    setDocument(next);
    // Deleted only after the view has switched to the new document, and only if this view owned
    // it.
    if (previous && previous != next && previous->parent() == this) delete previous;
}

QTextCharFormat DiffView::removedFormat() {
    QTextCharFormat removed;
    removed.setFontItalic(true);
    removed.setForeground(removedTextColor());
    return removed;
}

void DiffView::applyFormats(QTextDocument& document, const QTextCharFormat& removed) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.userState() != int(Kind::removed)) continue;
        // A block's length includes its separator, so "abc" has length 4 and the format covers 3
        // characters. Formats set on the layout affect display only and leave the document's
        // content alone.
        block.layout()->setFormats({{0, block.length() - 1, removed}});
    }
    // Setting formats does not lay the text out again; marking the whole document dirty does, and
    // repaints it.
    document.markContentsDirty(0, document.characterCount());
}

DiffView::LineKind DiffView::lineKind(int blockNumber) const {
    // The state is -1 for a block that was never given one and for a number outside the document;
    // both read as equal.
    const int state = document()->findBlockByNumber(blockNumber).userState();
    return state < 0 ? Kind::equal : Kind(state);
}

QRectF DiffView::lineBounds(int blockNumber) const {
    // The geometry is in content coordinates; the offset turns it into viewport coordinates,
    // following the scroll position.
    return blockBoundingGeometry(document()->findBlockByNumber(blockNumber)).translated(contentOffset());
}

QColor DiffView::removedTextColor() { return Theme::withAlpha(Theme::textLevel(Theme::TextLevel::secondary), 0.55); }
QColor DiffView::strikeColor() { return Theme::withAlpha(orange(), 0.6); }
QColor DiffView::addedBackground() { return Theme::withAlpha(green(), 0.08); }

// Only the formats hold a stored colour. The band and the strike ask the theme at each paint and
// need nothing here.
void DiffView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // Another appearance: the faded colour of the removed lines follows it.
    if (event->type() == QEvent::PaletteChange && !document()->isEmpty()) applyFormats(*document(), removedFormat());
}

void DiffView::paintEvent(QPaintEvent* event) {
    const QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    {
        // The added lines' band, under the text, across the whole width.
        QPainter painter(viewport());
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF bounds = blockBoundingGeometry(block).translated(offset);
            // Blocks run from top to bottom, so the first one below the viewport ends the loop and
            // a long diff costs only its visible part.
            if (bounds.top() > bottom) break;
            if (block.userState() == int(Kind::added)) {
                painter.fillRect(QRectF(0, bounds.top(), viewport()->width(), bounds.height()), addedBackground());
            }
        }
    }
    // The block above closed its painter first, because the base class opens its own on the
    // viewport and a device takes one at a time.
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    painter.setPen(QPen(strikeColor(), 1));
    QFont italic = font();
    italic.setItalic(true);
    // Measured in italics, since removedFormat() draws these lines in italics.
    const qreal strikeOut = QFontMetricsF(italic).strikeOutPos();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > bottom) break;
        // A length of 1 is the separator alone: an empty line has nothing to strike.
        if (block.userState() != int(Kind::removed) || block.length() <= 1) continue;
        const QTextLayout* layout = block.layout();
        // A wrapped line has several layout lines, each struck on its own.
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Top plus ascent is the baseline, and the strike position is counted upwards from it:
            // block top 100, line y 0, ascent 12 and strike 4 give 108.
            const qreal y = bounds.top() + line.y() + line.ascent() - strikeOut;
            painter.drawLine(QPointF(bounds.left() + line.x(), y),
                             QPointF(bounds.left() + line.x() + line.naturalTextWidth(), y));
        }
    }
}

void DiffView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kChordModifiers;
    const int key = event->key();
    // An exact match, so Ctrl+Shift+Return decides nothing.
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The chord is used up even while the keys are off or no callback is set, so it does
            // not travel on to a parent widget.
            if (keysEnabled && onAccept) onAccept();
            event->accept();
            return;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            if (keysEnabled && onReject) onReject();
            event->accept();
            return;
        }
        if (key == Qt::Key_E) {
            presentInlineCommandSelection();
            event->accept();
            return;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_E) {
        presentInlineCommandDocument();
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Plain typing, with or without Shift, is reported as refused. Return, Enter and Backspace are
    // tested by key because their text is a control character, which isPrint() rejects.
    if (!(modifiers & ~Qt::ShiftModifier) && !typed.isEmpty() && (typed.front().isPrint() || key == Qt::Key_Return ||
                                                                   key == Qt::Key_Enter || key == Qt::Key_Backspace) &&
        onRefusedKey) {
        onRefusedKey();
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DiffView::presentInlineCommandSelection() {
    if (textView_) textView_->presentInlineCommandSelection();
}

void DiffView::presentInlineCommandDocument() {
    if (textView_) textView_->presentInlineCommandDocument();
}

}  // namespace ombrel
