/*
 * Draws a symbol over a rounded hover fill and animates the strength of that fill. Enter and leave
 * events start the animation, each of its steps stores the new strength and asks for a repaint,
 * and painting reads the stored values.
 */
#include "app/editor/FindNavButton.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ombrel {

FindNavButton::FindNavButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), animation_(new QVariantAnimation(this)) {
    setFixedSize(24, 24);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(symbol);
    animation_->setDuration(Theme::easeOut.durationMs);
    animation_->setEasingCurve(Theme::easeOut.easing);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hover_ = value.toDouble();
        update();
    });
}

// Starts from the strength reached so far, so a pointer that leaves at 0.4 fades from 0.4 to 0
// without a jump. The running animation is stopped first, so that it does not go on between the
// old ends.
void FindNavButton::animateHover(bool hovered) {
    hovered_ = hovered;
    animation_->stop();
    animation_->setStartValue(hover_);
    animation_->setEndValue(hovered ? 1.0 : 0.0);
    animation_->start();
}

void FindNavButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    animateHover(true);
}

void FindNavButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    animateHover(false);
}

void FindNavButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void FindNavButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (enabled && hover_ > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 6, 6);
        const double alpha = Theme::isDark() ? 0.08 : 0.06;
        // The two factors multiply: half faded in on a dark theme, the fill has alpha 0.08 * 0.5 =
        // 0.04.
        painter.fillPath(fill, Theme::withAlpha(Theme::textLevel(Theme::TextLevel::primary), alpha * hover_));
    }
    // Follows hovered_, not hover_: the symbol changes its level at once while the fill still
    // fades.
    const Theme::TextLevel level = !enabled  ? Theme::TextLevel::quaternary
                                   : hovered_ ? Theme::TextLevel::primary
                                              : Theme::TextLevel::secondary;
    painter.setPen(Theme::textLevel(level));
    const QRectF glyph(QPointF(0, 0), QSizeF(11, 11));
    // Centred by half its size: in the 24 wide button it spans 12 - 5.5 = 6.5 to 17.5.
    SymbolTable::paint(painter, QRectF(QRectF(rect()).center() - QPointF(5.5, 5.5), glyph.size()), symbol_);
}

}  // namespace ombrel
