#include "app/ui/ContextMenus.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>

namespace ombrel {

QAction* addItemRunAfterMenuCloses(QMenu& menu, const QIcon& icon, const QString& text, QObject* context,
                                   std::function<void()> work) {
    QAction* action = menu.addAction(icon, text);
    // Qt hides the menu before it announces the choice, and goes on with the menu's key or mouse event after
    // the announcement returns: posted, the work finds the menu closed and that event done.
    QObject::connect(action, &QAction::triggered, context, [context, work = std::move(work)] {
        QMetaObject::invokeMethod(context, work, Qt::QueuedConnection);
    });
    return action;
}

}  // namespace ombrel
