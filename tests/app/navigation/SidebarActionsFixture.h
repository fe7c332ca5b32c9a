// The sidebar outline of SidebarFixture.h with its context menu wired for tests: the scripted prompter, the
// recording reveal layer, and helpers that open the menu of a row and choose an item, as a user would.
#pragma once

#include "tests/app/navigation/ScriptedFileOperationPrompter.h"
#include "tests/app/navigation/SidebarFixture.h"
#include "tests/app/support/MenuChoice.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/RecordingFileManagerReveal.h"

#include <QApplication>
#include <QMenu>

#include <functional>

namespace ombrel::test {

// "Title" or "-" for a separator; a submenu as "Title ▸".
inline QStringList menuTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) titles << "-";
        else titles << (action->menu() ? action->text() + QStringLiteral(" \u25B8") : action->text());
    }
    return titles;
}

class SidebarActionsTest : public SidebarTest {
protected:
    void showOutlineWithActions() {
        showOutline();
        coordinator->actions().setPrompter(fileOperationPrompter);
        coordinator->actions().setFileManagerReveal(reveal);
    }

    static QString openDocID(const QUuid& id) { return "openDoc:" + id.toString(QUuid::WithoutBraces).toUpper(); }

    // The menu of a row (by persistent identifier; empty: below the rows), as the right-click builds it.
    std::unique_ptr<QMenu> menuFor(const QString& identifier) {
        const QModelIndex index = identifier.isEmpty() ? QModelIndex() : rowIndex(identifier);
        if (!identifier.isEmpty()) EXPECT_TRUE(index.isValid()) << identifier.toStdString();
        return std::unique_ptr<QMenu>(coordinator->actions().makeContextMenu(index, view.get()));
    }
    // Chooses the item with that title (also inside the "Copy" submenu) from the row's menu.
    void choose(const QString& identifier, const QString& title) {
        std::unique_ptr<QMenu> menu = menuFor(identifier);
        ASSERT_TRUE(menu) << identifier.toStdString();
        for (QAction* action : menu->actions()) {
            if (action->text() == title) return action->trigger();
            if (!action->menu()) continue;
            for (QAction* inner : action->menu()->actions()) {
                if (inner->text() == title) return inner->trigger();
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString() << " on " << identifier.toStdString();
    }

    // A right-click at `position` (viewport coordinates) delivered through the window, as the desktop sends it;
    // `drive` gets the popup that opens. The popup's titles, or none when none opened.
    std::optional<QStringList> rightClick(const QPoint& position, const std::function<void(QMenu&)>& drive) {
        std::optional<QStringList> shown;
        const WhenMenuShows menu([&](QMenu& popup) {
            shown = menuTitles(popup);
            drive(popup);
        });
        // The menu runs its own loop inside the click; `drive` ends it.
        QTest::mouseClick(view->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(view.get(), position));
        return shown;
    }
    // The titles of the popup a right-click opened (it is closed again), or none when none opened.
    std::optional<QStringList> rightClick(const QPoint& position) {
        return rightClick(position, [](QMenu& popup) { popup.close(); });
    }
    // Chooses the item titled `title` of an open menu, as MenuChoice.h delivers it; the menu must outlive the
    // key or click that chose.
    static void chooseIn(QMenu& menu, const QString& title, MenuChoiceBy by) {
        QAction* item = menuItem(menu, title);
        ASSERT_TRUE(item) << title.toStdString();
        EXPECT_TRUE(chooseInMenu(menu, *item, by)) << title.toStdString();
    }

    std::shared_ptr<ScriptedFileOperationPrompter> fileOperationPrompter =
        std::make_shared<ScriptedFileOperationPrompter>();
    std::shared_ptr<RecordingFileManagerReveal> reveal = std::make_shared<RecordingFileManagerReveal>();
};

}  // namespace ombrel::test
