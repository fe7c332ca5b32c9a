/*
 * Paints and animates two toolbar widgets: a single symbol button and a row of labelled segments
 * with a sliding capsule behind the selected one. Both keep an animated value (hoverProgress_,
 * capsule_) that the animation's callback stores before it asks for a repaint, and paintEvent only
 * reads it. The button takes its colours from the two static style functions. The segmented
 * control computes its layout from the font and the labels whenever it is needed, so painting, hit
 * testing and the size hint share the same widths.
 */
#include "app/ui/ParvaneToolbarButtonStyle.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ombrel {
namespace {

QColor accentColor() { return Theme::color(Theme::Color::themeAccent); }

// The symbol as high as `size`, centred in `box`, in the painter's pen colour.
void drawSymbol(QPainter& p, const QRect& box, const QString& symbol, int size) {
    // QRect::center() is a whole pixel, and the added 0.5 moves to that pixel's middle: a box 29
    // wide from 0 has its centre at 14, and the symbol is centred on 14.5.
    const QRectF r(box.center().x() + 0.5 - size / 2.0, box.center().y() + 0.5 - size / 2.0, size, size);
    SymbolTable::paint(p, r, symbol);
}

}  // namespace

// The first matching state wins: active, then pressed, then hover. In the light theme a press
// gives alpha 0.06 + 0.04 = 0.10 whatever the hover progress, and a half-finished hover gives
// 0.03.
QColor ParvaneToolbarButtonStyle::background(bool isActive, double hoverProgress, bool pressed, bool dark,
                                             QColor primary, QColor accent) {
    if (isActive) return Theme::withAlpha(accent, dark ? 0.18 : 0.12);
    const double base = dark ? 0.08 : 0.06;
    if (pressed) return Theme::withAlpha(primary, base + 0.04);
    if (hoverProgress > 0) return Theme::withAlpha(primary, base * hoverProgress);
    return Qt::transparent;
}

QColor ParvaneToolbarButtonStyle::foreground(bool isActive, bool hovering, QColor primary, QColor secondary,
                                             QColor accent) {
    if (isActive) return accent;
    return hovering ? primary : secondary;
}

ParvaneToolbarButton::ParvaneToolbarButton(const QString& symbol, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), hoverAnimation_(new QVariantAnimation(this)) {
    // paintEvent draws symbol_ itself and does not read this icon.
    setIcon(SymbolTable::icon(symbol));
    setToolTip(toolTip);
    setFixedSize(ParvaneToolbarButtonStyle::kSize, ParvaneToolbarButtonStyle::kSize);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFont(Theme::systemFont(14, QFont::Medium));
    setAttribute(Qt::WA_Hover);
    hoverAnimation_->setDuration(Theme::easeOut.durationMs);
    hoverAnimation_->setEasingCurve(Theme::easeOut.easing);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverProgress_ = v.toDouble();
        update();
    });
}

void ParvaneToolbarButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

QColor ParvaneToolbarButton::currentBackground() const {
    return ParvaneToolbarButtonStyle::background(active_, hoverProgress_, isDown(), Theme::isDark(),
                                                 palette().color(QPalette::WindowText), accentColor());
}

void ParvaneToolbarButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    hoverAnimation_->stop();
    hoverAnimation_->setStartValue(hoverProgress_);
    hoverAnimation_->setEndValue(hovering ? 1.0 : 0.0);
    hoverAnimation_->start();
    update();
}

void ParvaneToolbarButton::enterEvent(QEnterEvent*) { setHovering(true); }
void ParvaneToolbarButton::leaveEvent(QEvent*) { setHovering(false); }

// Uses the same rounded shape as paintEvent, so a click in a cut-off corner misses. Change the two
// together.
bool ParvaneToolbarButton::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ParvaneToolbarButtonStyle::kCornerRadius, ParvaneToolbarButtonStyle::kCornerRadius);
    return shape.contains(pos);
}

void ParvaneToolbarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ParvaneToolbarButtonStyle::kCornerRadius, ParvaneToolbarButtonStyle::kCornerRadius);
    p.fillPath(shape, currentBackground());
    p.setPen(ParvaneToolbarButtonStyle::foreground(active_, hovering_, palette().color(QPalette::WindowText),
                                                   palette().color(QPalette::PlaceholderText), accentColor()));
    drawSymbol(p, rect(), symbol_, 16);
}

ParvaneSegmentedControl::ParvaneSegmentedControl(QList<Item> items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), slide_(new QVariantAnimation(this)) {
    setFont(Theme::systemFont(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(Theme::spring.durationMs);
    slide_->setEasingCurve(Theme::spring.easing);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        capsule_ = v.toRectF();
        update();
    });
}

int ParvaneSegmentedControl::indexOf(const QString& value) const {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].value == value) return i;
    }
    return -1;
}

// Padding 12, a square icon box as wide as the font is high, gap 4, the label, padding 12. With a
// font height of 15 and a label 40 wide that is 83. paintEvent repeats these offsets and must stay
// in step. The index must be valid, so callers drop indexOf's -1 first.
int ParvaneSegmentedControl::segmentWidth(int index) const {
    const QFontMetrics fm(font());
    return 12 + fm.height() + 4 + fm.horizontalAdvance(items_[index].label) + 12;
}

// Segments sit inside a margin of 2 on every side: after a first segment 83 wide, the second
// starts at 85.
QRect ParvaneSegmentedControl::segmentRect(int index) const {
    int x = 2;
    for (int i = 0; i < index; ++i) x += segmentWidth(i);
    return QRect(x, 2, segmentWidth(index), height() - 4);
}

QSize ParvaneSegmentedControl::sizeHint() const {
    int width = 4;
    for (int i = 0; i < items_.size(); ++i) width += segmentWidth(i);
    return {width, QFontMetrics(font()).height() + 10 + 4};
}

void ParvaneSegmentedControl::setSelection(const QString& value) {
    const int index = indexOf(value);
    if (index < 0 || value == selection_) return;
    // Read before selection_ is overwritten: the first selection, or one made while hidden, places
    // the capsule at once instead of sliding it.
    const bool animate = !selection_.isEmpty() && isVisible();
    selection_ = value;
    const QRectF target = segmentRect(index);
    slide_->stop();
    if (animate) {
        // Starts from where the capsule is now, which may be midway through an interrupted slide.
        slide_->setStartValue(capsule_);
        slide_->setEndValue(target);
        slide_->start();
    } else {
        capsule_ = target;
        update();
    }
}

void ParvaneSegmentedControl::resizeEvent(QResizeEvent*) {
    const int index = indexOf(selection_);
    // The capsule's height follows the widget's, so one placed before the layout settled is fitted
    // again here. During a slide the next animation step would overwrite it, so it is left alone.
    if (index >= 0 && slide_->state() != QAbstractAnimation::Running) capsule_ = segmentRect(index);
}

void ParvaneSegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < items_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            // Only announces the choice, also for the segment already selected. The capsule moves
            // when setSelection is called. The release position decides, and one in the outer
            // margin chooses nothing.
            emit segmentChosen(items_[i].value);
            return;
        }
    }
}

void ParvaneSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Theme::isDark();
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF track = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::withAlpha(primary, dark ? 0.06 : 0.04));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // Empty until a first selection is made. Drawn after the track and before the labels, so that
    // it lies between them.
    if (!capsule_.isEmpty()) {
        p.setBrush(Theme::withAlpha(primary, dark ? 0.12 : 0.08));
        p.drawRoundedRect(capsule_, capsule_.height() / 2, capsule_.height() / 2);
    }
    const QFontMetrics fm(font());
    for (int i = 0; i < items_.size(); ++i) {
        const QRect segment = segmentRect(i);
        // The colour follows selection_, not the capsule, so the new label is highlighted while
        // the capsule is still on its way.
        p.setPen(items_[i].value == selection_ ? primary : palette().color(QPalette::PlaceholderText));
        const QRect iconBox(segment.left() + 12, segment.top(), fm.height(), segment.height());
        drawSymbol(p, iconBox, items_[i].symbol, fm.height() - 2);
        p.drawText(segment.adjusted(12 + fm.height() + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, items_[i].label);
    }
}

}  // namespace ombrel
