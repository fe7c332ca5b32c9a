// Pointer moves and clicks sent straight to an item view's viewport (the offscreen platform has no real
// pointer), and screenshots of a widget on the theme's background.
#pragma once

#include "app/ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace ombrel::test {

inline void hover(QAbstractItemView& view, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

inline void click(QAbstractItemView& view, QPoint at) {
    hover(view, at);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &release);
}

inline QImage shoot(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::color(Theme::Color::themeBackground));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Both appearances in turn; the light one is left set.
template <class F>
void inBothAppearances(F&& body) {
    for (bool dark : {false, true}) {
        Theme::applyAppearance(dark);
        body(dark);
    }
    Theme::applyAppearance(false);
}

}  // namespace ombrel::test
