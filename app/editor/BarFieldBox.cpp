/*
 * Lays out a symbol, a given line edit and an optional label in a rounded box that it paints
 * itself. An event filter on the field turns focus changes into an animation of focusBorder_
 * between 0 and 1, and each step repaints the border at that strength. Symbols are drawn at paint
 * time in the theme's current colour, so they need no update of their own when the theme changes.
 */
#include "app/editor/BarFieldBox.h"

#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ombrel {

SymbolView::SymbolView(const QString& symbol, int pixelSize, QWidget* parent) : QWidget(parent), symbol_(symbol) {
    // One pixel of room on each side: size 12 makes a widget of 14, and paintEvent() takes the
    // margin off again.
    setFixedSize(pixelSize + 2, pixelSize + 2);
    setAccessibleName(symbol);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Theme::textLevel(Theme::TextLevel::tertiary));
    SymbolTable::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), symbol_);
}

BarFieldBox::BarFieldBox(const QString& symbol, QLineEdit* field, QLabel* label, QWidget* parent)
    : QFrame(parent), field_(field), borderAnimation_(new QVariantAnimation(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    row->addWidget(new SymbolView(symbol, 12, this));
    // The box becomes the field's parent and so deletes it; the label, which may be null, is
    // treated the same way.
    field->setParent(this);
    field->setFrame(false);
    // The box draws the background; the field only its text.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(clear);
    // Stretch 1 gives the field all the width that the symbol and the label leave.
    row->addWidget(field, 1);
    if (label) {
        label->setParent(this);
        row->addWidget(label);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    borderAnimation_->setDuration(Theme::easeOut.durationMs);
    borderAnimation_->setEasingCurve(Theme::easeOut.easing);
    connect(borderAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        focusBorder_ = value.toDouble();
        update();
    });
    field->installEventFilter(this);
}

bool BarFieldBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        borderAnimation_->stop();
        // Starts from the strength shown now, so a change of focus halfway does not jump: a border
        // at 0.6 that loses focus fades from 0.6 to 0.
        borderAnimation_->setStartValue(focusBorder_);
        borderAnimation_->setEndValue(event->type() == QEvent::FocusIn ? 1.0 : 0.0);
        borderAnimation_->start();
    }
    return QFrame::eventFilter(watched, event);
}

void BarFieldBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Theme::textLevel(Theme::TextLevel::primary);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(box, Theme::withAlpha(primary, Theme::isDark() ? 0.08 : 0.04));
    if (focusBorder_ > 0) {
        // The strength scales an opacity of at most 0.4, so halfway through the fade it is 0.2.
        painter.setPen(QPen(Theme::withAlpha(Theme::color(Theme::Color::themeAccent), 0.4 * focusBorder_), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

}  // namespace ombrel
