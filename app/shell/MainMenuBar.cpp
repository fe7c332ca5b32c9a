#include "app/shell/MainMenuBar.h"

#include <QStyleOptionMenuItem>

namespace ombrel {

void MainMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    // The bar has the keyboard from Alt (or Escape from a menu) to the key that gives it back, and no longer.
    if (hasFocus() && (option->state & QStyle::State_Selected)) option->state |= QStyle::State_Sunken;
}

}  // namespace ombrel
