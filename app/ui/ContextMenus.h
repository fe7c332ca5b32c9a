// Items of context menus whose work changes what the menu was opened over. The work runs from the event loop
// once the menu has closed, never inside the menu's own key or mouse handling: work that rebuilds the list the
// menu came from deletes that list, and the menu with it, and Qt would go on writing into the freed menu.
#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QObject;

namespace ombrel {

// Adds an item to `menu` whose `work` runs after the menu has closed and the event that chose the item has
// returned, on `context`'s thread; not at all when `context` is gone by then.
QAction* addItemRunAfterMenuCloses(QMenu& menu, const QIcon& icon, const QString& text, QObject* context,
                                   std::function<void()> work);

}  // namespace ombrel
