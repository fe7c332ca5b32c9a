// A user's choice in an open menu, delivered to the menu's window as the platform hands keys and clicks over:
// Down until the item is active and then Return, or a click on the item. The key or click that chooses goes on
// its own, without the event processing the test functions add after each event, so that what the choice does
// inside the menu's own handling of it shows.
#pragma once

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace ombrel::test {

enum class MenuChoiceBy { keys, click };

// False when the item could not be reached with the keys, or when the menu did not outlive the choosing event.
[[nodiscard]] inline bool chooseInMenu(QMenu& menu, QAction& item, MenuChoiceBy by) {
    const QPointer<QMenu> open(&menu);
    QWindow* window = menu.windowHandle();
    if (!window) return false;
    if (by == MenuChoiceBy::keys) {
        for (qsizetype i = 0; i < menu.actions().size() && menu.activeAction() != &item; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        if (menu.activeAction() != &item) return false;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &press);
    } else {
        const QPointF at = menu.actionGeometry(&item).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, menu.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QGuiApplication::sendEvent(window, &click);
        }
    }
    return !open.isNull();
}

}  // namespace ombrel::test
