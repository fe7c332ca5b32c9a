/*
 * Draws a three-quarter arc that a 40 ms timer turns by 30 degrees, a full turn in 12 steps.
 */
#include "app/ai/BusyIndicator.h"

#include "app/ui/Theme.h"

#include <QPainter>

namespace ombrel {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::textLevel(Theme::TextLevel::secondary), 2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // QPainter takes sixteenths of a degree, counted counter-clockwise; the negative start makes
    // the arc turn clockwise.
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }
void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace ombrel
