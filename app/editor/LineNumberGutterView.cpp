#include "app/editor/LineNumberGutterView.h"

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

LineNumberGutterView::LineNumberGutterView(const Preferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    setObjectName(QStringLiteral("gutter"));
}

void LineNumberGutterView::setTextView(PersistentTextCheckingTextView* textView) {
    textView_ = textView;
    update();
}

int LineNumberGutterView::requiredWidth() const {
    if (!textView_) return kWidthWithoutTextView;
    const int digits = editing::LineRules::lineNumberDigits(textView_->document()->blockCount());
    const double eight = QFontMetricsF(Theme::editorFont(preferences_)).horizontalAdvance(QLatin1Char('8'));
    return int(std::ceil(digits * eight + kPadding));
}

void LineNumberGutterView::updateCurrentLine(int blockNumber) {
    if (!textView_ || blockNumber == currentLineIndex_) return;
    currentLineIndex_ = blockNumber;
    update();
}

void LineNumberGutterView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    QPainter painter(this);
    painter.fillRect(event->rect(), Theme::color(Theme::Color::themeBackground));
    if (!textView_) return;
    const QFont font = Theme::editorFont(preferences_);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Blocks are laid out in the viewport, which starts below the view's top margin.
    const qreal viewportTop = textView_->viewport()->geometry().top() - geometry().top();
    const qreal bottom = event->rect().bottom();
    const QColor current = Theme::color(Theme::Color::themeText);
    const QColor other = Theme::color(Theme::Color::themeSyntax);
    textView_->forEachShownBlock(bottom - viewportTop, [&](const QTextBlock& block, const QRectF& bounds) {
        const qreal top = viewportTop + bounds.top();
        if (top + bounds.height() < event->rect().top()) return true;
        // The first line's own height: a heading's line is taller than the others.
        const QTextLayout* layout = block.layout();
        const bool laidOut = layout && layout->lineCount() > 0;
        const qreal lineTop = laidOut ? layout->lineAt(0).y() : 0;
        const qreal lineHeight = laidOut ? layout->lineAt(0).height() : metrics.height();
        const int number = block.blockNumber();
        const QString text = QString::number(number + 1);
        const qreal y = top + lineTop + (lineHeight - metrics.height()) * 0.5;
        painter.setPen(number == currentLineIndex_ ? current : other);
        painter.drawText(QPointF(width() - metrics.horizontalAdvance(text) - kRightInset, y + metrics.ascent()), text);
        return true;
    });
}

}  // namespace ombrel
