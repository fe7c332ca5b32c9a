// The sidebar's "Copy" submenu as the shell wires it: the real sidebar on a real workspace, its menu on a note
// row, each item run through the shell's copy commands.
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/shell/SidebarViewController.h"
#include "app/ui/AppBus.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>

namespace ombrel::test {
namespace {

using namespace FileExplorerOutlineView;

class SidebarCopyTest : public WorkspaceTest {
protected:
    // The item of the note row's "Copy" submenu with that title.
    void copy(const FilePath& note, const QString& title) {
        std::unique_ptr<QMenu> menu;
        ASSERT_TRUE(waitUntil([&] {
            sidebar->coordinator()->refreshIfNeeded();
            OutlineItem* row = sidebar->coordinator()->itemForPersistentID("node:" + note.path());
            if (!row) return false;
            menu.reset(sidebar->coordinator()->actions().makeContextMenu(sidebar->coordinator()->model()->indexOf(row)));
            return true;
        }));
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions()) {
            if (!action->menu() || action->text() != "Copy") continue;
            for (QAction* item : action->menu()->actions()) {
                if (item->text() != title) continue;
                item->trigger();
                // The rendered forms are made off the window's thread and reach the clipboard a moment later.
                background().waitForIdle();
                ASSERT_TRUE(waitForEventsPostedSoFar());
                return;
            }
        }
        ADD_FAILURE() << "no Copy item " << title.toStdString();
    }
    static void fillClipboard() {
        auto* data = new QMimeData;
        data->setText("earlier");
        QApplication::clipboard()->setMimeData(data);
    }
    static QString text() { return QApplication::clipboard()->mimeData()->text(); }
    static QString html() {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data->hasHtml() ? data->html() : QString("<none>");
    }

    AppBus bus;
    std::unique_ptr<SidebarViewController> sidebar;
};

TEST_F(SidebarCopyTest, TheCopyItemsRunTheShellsCopyCommandsOnTheRowsNote) {
    const QString root = notesFolder + "/vault";
    QDir().mkpath(root + "/Projects");
    const FilePath plan = FilePath::fromPath(root + "/Projects/Plan B.md");
    const FilePath other = FilePath::fromPath(root + "/Other.md");
    for (const auto& [file, bytes] : {std::pair{plan, QByteArray("# Plan\n")}, std::pair{other, QByteArray("other\n")}}) {
        QFile out(file.path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(root)));
    sidebar = std::make_unique<SidebarViewController>(*workspace, bus);
    sidebar->resize(280, 600);
    sidebar->show();

    copy(plan, "Copy File Path");
    EXPECT_EQ(text(), plan.path());
    copy(plan, "Copy File Name");
    EXPECT_EQ(text(), "Plan B.md");

    // The note being edited: its unsaved text, also what the editor has not handed over yet.
    ASSERT_TRUE(workspace->documentTabs().openFile(plan));
    editor->type("# Plan, edited\n");
    copy(plan, "Copy Markdown");
    EXPECT_EQ(text(), "# Plan, edited\n");
    editor->typeWithoutHandOver("# Plan, edited again\n");
    copy(plan, "Copy HTML");
    EXPECT_EQ(html(), "<h1 data-sourcepos=\"1:1-1:20\">Plan, edited again</h1>\n");
    EXPECT_EQ(text(), html());
    copy(other, "Copy Rich Text");
    EXPECT_EQ(text(), "other");
    EXPECT_EQ(html(), "<p data-sourcepos=\"1:1-1:5\">other</p>\n");
    copy(other, "Copy Plain Text");
    EXPECT_EQ(text(), "other");
    EXPECT_EQ(html(), "<none>");

    // A note that cannot be read leaves the clipboard as it was.
    ASSERT_TRUE(waitUntil([&] {
        sidebar->coordinator()->refreshIfNeeded();
        return sidebar->coordinator()->itemForPersistentID("node:" + other.path()) != nullptr;
    }));
    std::unique_ptr<QMenu> menu(sidebar->coordinator()->actions().makeContextMenu(sidebar->coordinator()->model()->indexOf(
        sidebar->coordinator()->itemForPersistentID("node:" + other.path()))));
    ASSERT_TRUE(QFile::remove(other.path()));
    fillClipboard();
    for (QAction* action : menu->actions()) {
        if (action->menu()) action->menu()->actions().at(3)->trigger();  // Copy Markdown
    }
    EXPECT_EQ(text(), "earlier");
}

}  // namespace
}  // namespace ombrel::test
