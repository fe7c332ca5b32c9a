/*
 * Paints right-aligned line numbers beside a text view, working out positions afresh from the
 * view's blocks at each paint. When the shown document belongs to the view, lines() supplies it
 * and blocks are mapped to its lines; otherwise block numbers serve as line numbers. The width,
 * the caret's line and the painted numbers all go by that same choice.
 */
#include "app/editor/LineNumberGutterView.h"

#include "app/editor/EditorDocument.h"
#include "app/editor/PersistentTextCheckingTextView.h"
#include "app/ui/Theme.h"
#include "core/editing/LineRules.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace ombrel {

// The preferences are held by reference and must outlive the strip.
LineNumberGutterView::LineNumberGutterView(const Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setObjectName(QStringLiteral("gutter"));
}

void LineNumberGutterView::setTextView(PersistentTextCheckingTextView* textView) {
    textView_ = textView;
    update();
}

// Null when the shown document is not the one in the view, since its line indexes would then
// belong to another text.
const EditorDocument* LineNumberGutterView::lines() const {
    const EditorDocument* shown = shownDocument ? shownDocument() : nullptr;
    return shown && textView_ && shown->document() == textView_->document() ? shown : nullptr;
}

// With 120 lines and an "8" 7.8 wide, 3 * 7.8 + 20 = 43.4 gives 44.
int LineNumberGutterView::requiredWidth() const {
    if (!textView_) return kWidthWithoutTextView;
    const EditorDocument* shown = lines();
    const int digits = editing::LineRules::lineNumberDigits(shown ? shown->lineCount() : textView_->document()->blockCount());
    const double eight = QFontMetricsF(Theme::editorFont(preferences_)).horizontalAdvance(QLatin1Char('8'));
    return int(std::ceil(digits * eight + kPadding));
}

// The block is turned into a line before comparing, so a caret moving between pieces of one line
// repaints nothing.
void LineNumberGutterView::updateCurrentLine(int blockNumber) {
    if (!textView_) return;
    const EditorDocument* shown = lines();
    const int line = shown ? shown->lineIndex(textView_->document()->findBlockByNumber(blockNumber)) : blockNumber;
    if (line == currentLineIndex_) return;
    currentLineIndex_ = line;
    update();
}

QList<LineNumberGutterView::ShownNumber> LineNumberGutterView::shownNumbers(const QRect& area) const {
    QList<ShownNumber> numbers;
    if (!textView_) return numbers;
    const QFontMetricsF metrics(Theme::editorFont(preferences_));
    // Blocks are laid out in the viewport, which starts below the view's top margin.
    const qreal viewportTop = textView_->viewport()->geometry().top() - geometry().top();
    const EditorDocument* shown = lines();
    // The lower limit is converted from strip to viewport coordinates; returning true goes on to
    // the next block.
    textView_->forEachShownBlock(area.bottom() - viewportTop, [&](const QTextBlock& block, const QRectF& bounds) {
        const qreal top = viewportTop + bounds.top();
        if (top + bounds.height() < area.top()) return true;
        if (shown && shown->continuesLine(block)) return true;
        // Centred on the block's first line, whose height is its own: a heading's line is taller.
        const QTextLayout* layout = block.layout();
        // A block without laid-out lines has no line to measure, so the number font's height
        // stands in.
        const bool laidOut = layout && layout->lineCount() > 0;
        const qreal lineTop = laidOut ? layout->lineAt(0).y() : 0;
        const qreal lineHeight = laidOut ? layout->lineAt(0).height() : metrics.height();
        const int number = shown ? shown->lineIndex(block) : block.blockNumber();
        numbers.append({number + 1, top + lineTop + (lineHeight - metrics.height()) * 0.5, number == currentLineIndex_});
        return true;
    });
    return numbers;
}

void LineNumberGutterView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter painter(this);
    painter.fillRect(event->rect(), Theme::color(Theme::Color::themeBackground));
    const QFont font = Theme::editorFont(preferences_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QColor current = Theme::color(Theme::Color::themeText);
    const QColor other = Theme::color(Theme::Color::themeSyntax);
    for (const ShownNumber& shown : shownNumbers(event->rect())) {
        const QString text = QString::number(shown.number);
        painter.setPen(shown.current ? current : other);
        // drawText takes the baseline, hence the ascent added to the top. In a strip 44 wide, a
        // number 23.4 wide starts at 44 - 23.4 - 8 = 12.6.
        painter.drawText(QPointF(width() - metrics.horizontalAdvance(text) - kRightInset, shown.y + metrics.ascent()), text);
    }
}

}  // namespace ombrel
