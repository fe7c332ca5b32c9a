#include "app/ai/AskOmbrelPanel.h"

#include "app/ui/Theme.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace ombrel {

AskOmbrelPanel::AskOmbrelPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("askOmbrelPanel"));
    setWindowTitle(QStringLiteral("Ask Ombrel"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(kWidth, kMinHeight);
}

void AskOmbrelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A popover's colours: the outline panel's surface with a hairline edge (no blur here: opaque without a
    // compositor, softly rounded with one).
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(shape, Theme::color(Theme::Color::themeOutlinePanel));
    p.setPen(QPen(Theme::withAlpha(Theme::textLevel(Theme::TextLevel::quaternary), 0.6), 1));
    p.drawPath(shape);
}

void AskOmbrelPanel::dismiss() {
    const bool hadKeyboard = isActiveWindow();
    hide();
    if (hadKeyboard) emit keyboardReleased();
}

void AskOmbrelPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AskOmbrelPanel::closeEvent(QCloseEvent* event) {
    // Kept for the rest of the process: a close (a window manager's, Alt+F4) only hides it.
    event->ignore();
    dismiss();
}

}  // namespace ombrel
