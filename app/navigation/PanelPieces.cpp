/*
 * Measures and paints small widgets and offers drawing helpers to go with them. Text and badge
 * widgets take a colour function, which they call while painting, and their setters skip an
 * unchanged value but otherwise ask for both a new layout and a repaint, since the size hint
 * depends on the content. HoverList replaces the mouse handling of QListView: moves set the
 * hovered row, and a left release over a row ends in the subclass's rowClicked.
 */
#include "app/navigation/PanelPieces.h"

#include "app/ui/Theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ombrel::panel {

QColor primaryAt(double alpha) { return Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), alpha); }

QColor primaryText() { return Theme::textLevel(Theme::TextLevel::primary); }
QColor secondaryText() { return Theme::textLevel(Theme::TextLevel::secondary); }
QColor tertiaryText() { return Theme::textLevel(Theme::TextLevel::tertiary); }

TextLine::TextLine(QString text, QFont font, QColor (*color)(), Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color), alignment_(alignment) {
    // The height stays at the hint, while the width may shrink down to the zero of
    // minimumSizeHint; paintEvent then elides the text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize TextLine::sizeHint() const {
    // The exact width rounded up: the rounded whole-pixel advance can be a pixel short of what eliding measures, and
    // the text would then lose its last letters at its own size (Noto with letter spacing).
    const int width = int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
    return {width, lineHeight(font_)};
}

void TextLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_());
    painter.drawText(rect(), static_cast<int>(alignment_) | Qt::TextSingleLine,
                     QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()));
}

HoverList::HoverList(QWidget* parent) : QListView(parent) {
    // Without tracking, move events arrive only while a button is held, and the hovered row would
    // not follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

// Takes -1 for no row. The whole viewport is repainted because the row left and the row entered
// both change.
void HoverList::setHoveredRow(int row) {
    if (row == hovered_) return;
    hovered_ = row;
    viewport()->update();
}

// Off the rows indexAt gives an invalid index, whose row() is -1, so the hover is cleared.
void HoverList::mouseMoveEvent(QMouseEvent* event) { setHoveredRow(indexAt(event->position().toPoint()).row()); }
// Accepted without calling QListView, so a press starts none of the list's own actions and does
// not travel on to the parent.
void HoverList::mousePressEvent(QMouseEvent* event) { event->accept(); }
void HoverList::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// The row under the pointer at release is the one clicked. The base class is not called, so the
// view's own clicked() signal stays silent. A double click gives two rowClicked calls, as both of
// its releases pass through here.
void HoverList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    setHoveredRow(index.row());
    rowClicked(index, point);
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect().adjusted(12, 0, -12, 0), primaryAt(Theme::isDark() ? 0.10 : 0.06));
}

CountBadge::CountBadge(QFont font, QColor (*textColor)(), int paddingX, int paddingY, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), textColor_(textColor), paddingX_(paddingX), paddingY_(paddingY) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountBadge::setCount(qint64 count) {
    if (count == count_) return;
    count_ = count;
    updateGeometry();
    update();
}

QSize CountBadge::sizeHint() const {
    const QFontMetrics metrics(font_);
    const int height = metrics.height() + 2 * paddingY_;
    // Never narrower than high, so a short number sits on a circle: with a text height of 14 and
    // paddingY 2 the height is 18, and a 7 px digit with paddingX 5 needs 17 and gets 18.
    return {std::max(metrics.horizontalAdvance(QString::number(count_)) + 2 * paddingX_, height), height};
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule keeps its hinted size even if the widget is larger: it starts at the left edge
    // and is centred vertically.
    const QSize size = sizeHint();
    const QRectF capsule(0, (height() - size.height()) / 2.0, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryAt(0.08));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(font_);
    painter.setPen(textColor_());
    painter.drawText(capsule, Qt::AlignCenter, QString::number(count_));
}

void drawElided(QPainter& painter, const QRect& rect, const QFont& font, const QColor& color, const QString& text,
                Qt::Alignment vertical) {
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    // Drawn as a plain string: markup in a note name or a line shows as the characters it is.
    painter.drawText(rect, Qt::AlignLeft | vertical | Qt::TextSingleLine,
                     metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

// The triangle is scaled to 0.6 of the shorter side. In a 10 px box `side` is 6: open, its upper
// corners lie 3 px left and right of the centre and 1.5 px above it, with the tip 2 px below. The
// painter's settings are restored at the end, unlike in drawElided, which leaves its font and pen
// set.
void drawDisclosure(QPainter& painter, const QRectF& box, bool open, const QColor& color) {
    const double side = std::min(box.width(), box.height()) * 0.6;
    const QPointF c = box.center();
    QPainterPath path;
    if (open) {
        path.moveTo(c.x() - side / 2, c.y() - side / 4);
        path.lineTo(c.x() + side / 2, c.y() - side / 4);
        path.lineTo(c.x(), c.y() + side / 3);
    } else {
        path.moveTo(c.x() - side / 4, c.y() - side / 2);
        path.lineTo(c.x() + side / 3, c.y());
        path.lineTo(c.x() - side / 4, c.y() + side / 2);
    }
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

// Rounded up, so that a height of 15.2 gives 16 and the line is not cut.
int lineHeight(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }

}  // namespace ombrel::panel
