/*
 * Paints the panel's labels, symbols, lines and frames, and turns mouse presses into clicks. The
 * painted widgets hold a function for their colour and call it in paintEvent(); ThemedLabel, which
 * QLabel paints, copies the colour into its palette just before. Symbol and star widgets take a
 * fixed size from their pixel size plus a margin, and paintEvent() counts on that same margin.
 * ClickableWidget keeps the pressed state from which the frames and symbol buttons get their
 * clicks.
 */
#include "app/agent/AgentWidgets.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextDocument>

#include <cmath>

namespace ombrel {

namespace agentColors {
namespace {
// A text level with its own opacity scaled by `alpha`.
QColor level(Theme::TextLevel which, double alpha) {
    // The level's own opacity is multiplied, not replaced: a level at 0.6 asked for at 0.5 is
    // drawn at 0.3, so fainter levels stay fainter.
    const QColor color = Theme::textLevel(which);
    return Theme::withAlpha(color, alpha * color.alphaF());
}
}  // namespace

QColor primary(double alpha) { return level(Theme::TextLevel::primary, alpha); }
QColor secondary(double alpha) { return level(Theme::TextLevel::secondary, alpha); }
QColor tertiary(double alpha) { return level(Theme::TextLevel::tertiary, alpha); }
// Here `alpha` is passed on as it is, not scaled by an opacity of the colour's own as for the text
// levels.
QColor accent(double alpha) { return Theme::withAlpha(Theme::color(Theme::Color::themeAccent), alpha); }
// The desktop's warning orange, a little lighter in the dark appearance.
QColor orange() { return Theme::isDark() ? QColor(255, 159, 10) : QColor(230, 126, 0); }
QColor panelBackground() { return Theme::color(Theme::Color::themeOutlinePanel); }
}  // namespace agentColors

ThemedLabel::ThemedLabel(const QString& text, int pixelSize, QFont::Weight weight, ColorRole color, QWidget* parent)
    : QLabel(parent), color_(std::move(color)) {
    // The text may come from the model or a note: never guessed as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Theme::systemFont(pixelSize, weight));
    applyColor();
}

void ThemedLabel::setColorRole(ColorRole color) {
    color_ = std::move(color);
    applyColor();
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    applyColor();
    QLabel::paintEvent(event);
}

void ThemedLabel::applyColor() {
    // An empty role leaves the label in the palette colour it inherits.
    if (color_) syncPaletteColor(this, QPalette::WindowText, color_());
}

void syncPaletteColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    // Needed for more than speed: setting a palette asks for a repaint, so doing it at each paint
    // would keep the widget painting without end.
    if (widget->palette().color(role) == color) return;
    QPalette palette = widget->palette();
    // Without a colour group this sets the role for active, inactive and disabled alike.
    palette.setColor(role, color);
    widget->setPalette(palette);
}

ElidedLabel::ElidedLabel(const QString& text, int pixelSize, QFont::Weight weight, ColorRole color, QWidget* parent)
    : QWidget(parent), text_(text), color_(std::move(color)) {
    setFont(Theme::systemFont(pixelSize, weight));
    // A layout may squeeze the width down to minimumSizeHint(), while the height stays that of one
    // line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The extra pixel leaves room for rounding, so a label given its full hint shows its text
    // whole.
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Room for one letter on each side of the ellipsis, the least that still reads as shortened
    // text.
    return {metrics.horizontalAdvance(QStringLiteral("a\u2026z")), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_ ? color_() : palette().color(QPalette::WindowText));
    // Shortened at each paint for the width of that moment; text_ stays whole, so a label that
    // grows shows more again.
    const QString shown = QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

SymbolGlyph::SymbolGlyph(const QString& symbol, int pixelSize, ColorRole color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pixelSize_(pixelSize), color_(std::move(color)) {
    setFixedSize(sizeHint());
}

void SymbolGlyph::setColorRole(ColorRole color) {
    color_ = std::move(color);
    update();
}

QSize SymbolGlyph::sizeHint() const { return {pixelSize_ + 2, pixelSize_ + 2}; }

void SymbolGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_ ? color_() : palette().color(QPalette::WindowText));
    // The one-pixel margin on each side gives antialiased edges room: a 16 px symbol sits at (1,
    // 1) in an 18 px widget.
    SymbolTable::paint(painter, QRectF(1, 1, pixelSize_, pixelSize_), symbol_);
}

FourPointedStar::FourPointedStar(int pixelSize, QWidget* parent) : QWidget(parent), pixelSize_(pixelSize) {
    setFixedSize(sizeHint());
}

QSize FourPointedStar::sizeHint() const { return {pixelSize_ + 2, pixelSize_ + 2}; }

void FourPointedStar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double r = pixelSize_ / 2.0;
    // For 20 px, r is 10 and waist 1.8, with the centre at (11, 11). The first side runs from (11,
    // 1) to (21, 11) with its control point at (12.8, 9.2), which pulls its middle in to (14.4,
    // 7.6). A larger factor makes a fuller star.
    const double waist = r * 0.18;  // how far the curved sides reach towards the centre
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + waist, c.y() - waist, c.x() + r, c.y());
    path.quadTo(c.x() + waist, c.y() + waist, c.x(), c.y() + r);
    path.quadTo(c.x() - waist, c.y() + waist, c.x() - r, c.y());
    path.quadTo(c.x() - waist, c.y() - waist, c.x(), c.y() - r);
    painter.fillPath(path, agentColors::accent());
}

Divider::Divider(double alpha, QWidget* parent) : QWidget(parent), alpha_(alpha) { setFixedHeight(1); }

// The opacity follows alpha_ in proportion: 0.4 gives 0.12 and 1 gives 0.3.
void Divider::paintEvent(QPaintEvent*) {
    // The desktop's separator colour is a mid grey; at 40 % it reads as a hairline on either appearance.
    QPainter(this).fillRect(rect(), Theme::withAlpha(agentColors::primary().toRgb(), 0.12 * alpha_ / 0.4));
}

// clickable_ has no initial value of its own; the setter gives it one together with the matching
// cursor.
ClickableWidget::ClickableWidget(bool clickable, QWidget* parent) : QWidget(parent) { setClickable(clickable); }

void ClickableWidget::setClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClickableWidget::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the press, so it goes on to the parent widget.
    if (!clickable_ || !isEnabled() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
    event->accept();
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!clickable_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // A press that is dragged outside and released there gives no click, nor does one on a widget
    // disabled meanwhile.
    const bool fire = pressed_ && rect().contains(event->position().toPoint()) && isEnabled();
    pressed_ = false;
    update();
    event->accept();
    // Emitted last, with the pressed state already cleared and no member read afterwards, so a
    // slot may change the widget.
    if (fire) emit clicked();
}

RoundedFrame::RoundedFrame(double radius, ColorRole fill, ColorRole stroke, QWidget* parent)
    : ClickableWidget(false, parent), radius_(radius), fill_(std::move(fill)), stroke_(std::move(stroke)) {}

// The attribute makes Qt keep the painted pixels on a resize; resizeEvent() reads it back as the
// sign that the old edges need repainting.
void RoundedFrame::setRepaintsOnlyChanges() { setAttribute(Qt::WA_StaticContents); }

void RoundedFrame::resizeEvent(QResizeEvent* event) {
    ClickableWidget::resizeEvent(event);
    // The first resize has no valid old size, and nothing painted that would need correcting.
    if (!testAttribute(Qt::WA_StaticContents) || !event->oldSize().isValid()) return;
    // Qt repaints only the new area; the old corners and edges now lie inside and are painted again here.
    const int band = static_cast<int>(std::ceil(radius_)) + 2;
    // With a radius of 12 the band is 14: growing from 40 to 60 px high repaints rows 26 to 53,
    // which hold the old bottom corners and stroke.
    const QSize old = event->oldSize();
    if (old.height() != height()) update(QRect(0, old.height() - band, width(), 2 * band));
    if (old.width() != width()) update(QRect(old.width() - band, 0, 2 * band, height()));
}

void RoundedFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 px stroke on pixel centres: it stays sharp, and its outer
    // half is not clipped by the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    if (fill_) painter.fillPath(path, fill_());
    if (stroke_) {
        painter.setPen(QPen(stroke_(), 1));
        painter.drawPath(path);
    }
}

SymbolButton::SymbolButton(const QString& symbol, int pixelSize, ColorRole color, QWidget* parent)
    : ClickableWidget(true, parent), symbol_(symbol), pixelSize_(pixelSize), color_(std::move(color)) {
    setFixedSize(sizeHint());
    // A click leaves the keyboard focus where it was, for instance in a text field.
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setColorRole(ColorRole color) {
    color_ = std::move(color);
    update();
}

QSize SymbolButton::sizeHint() const { return {pixelSize_ + 4, pixelSize_ + 4}; }

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_ ? color_() : palette().color(QPalette::WindowText));
    // Pressing and releasing both call update() in the base class, so the dimming comes and goes
    // without further code here.
    if (isPressed()) painter.setOpacity(0.6);
    SymbolTable::paint(painter, QRectF(2, 2, pixelSize_, pixelSize_), symbol_);
}

// The result is rich text with its special characters escaped; the white space mode lets a long
// tip wrap.
QString plainToolTip(const QString& text) { return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal); }

}  // namespace ombrel
