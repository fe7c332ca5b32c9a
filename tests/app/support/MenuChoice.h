// A user's choice in an open menu, delivered to the menu's window as the platform hands keys and clicks over:
// Down until the item is active and then Return, or a click on the item. The key or click that chooses goes on
// its own, without the event processing the test functions add after each event, so that what the choice does
// inside the menu's own handling of it shows.
#pragma once

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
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

// The context menu of a list's row, opened by a right-click delivered through `window` (the list's top-level
// widget) as the desktop sends it; null when no menu opened.
inline QMenu* openRowMenu(QWidget& window, QAbstractItemView& list, int row) {
    const QPoint line = list.visualRect(list.model()->index(row, 0)).center();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, list.viewport()->mapTo(&window, line));
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The menu's item of that title, the last of them when several have it; null when none has.
inline QAction* menuItem(const QMenu& menu, const QString& title) {
    QAction* item = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == title) item = action;
    return item;
}

}  // namespace ombrel::test
