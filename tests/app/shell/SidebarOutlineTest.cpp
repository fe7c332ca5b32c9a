// The sidebar's folder tree while the user writes: saves, autosaves and other programs' changes update the
// rows in place, keeping every expanded folder, the selection and the rows in view.
#include "app/shell/SidebarOutlineStandIn.h"
#include "tests/app/workspace/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>

#include <ostream>

namespace ombrel::test {
namespace {

// Compares snapshots of the tree taken before and after changes on disk. The outline is declared
// after the vault path and built on the base fixture's workspace, so it is destroyed before that
// workspace.
class SidebarOutlineTest : public WorkspaceTest {
protected:
    SidebarOutlineTest() {
        for (const QString& folder : {"alpha", "beta", "gamma"}) {
            QDir().mkpath(vault + "/" + folder);
            // With folder "beta" and i = 3 this gives "beta/beta-03.md". Thirty notes a folder
            // make the expanded tree taller than the 420-pixel outline, so there is something to
            // scroll.
            for (int i = 0; i < 30; ++i) write(QString("%1/%2-%3.md").arg(folder, folder).arg(i, 2, 10, QChar('0')), "# note\n");
        }
        write("top.md", "# top\n");
        EXPECT_TRUE(workspace->addLocation(FilePath::fromPath(vault)));
        EXPECT_TRUE(waitUntil([&] { return !workspace->locations().at(0).fileTree.isEmpty(); }));
        // The first scan has to settle before the outline is connected; the explicit reload below
        // then fills it from a finished tree.
        EXPECT_TRUE(waitForPasses());
        QObject::connect(workspace.get(), &WorkspaceManager::locationsChanged, &outline,
                         &SidebarOutlineStandIn::reload);
        outline.resize(280, 420);
        outline.show();
        outline.reload();
    }

    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(vault + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QTreeWidgetItem* row(const QString& relative) const {
        // An empty path stands for the vault's own row.
        return outline.itemForPath(relative.isEmpty() ? vault : vault + "/" + relative);
    }
    QString path(const QTreeWidgetItem* item) const { return item ? item->data(0, Qt::UserRole + 1).toString() : "<none>"; }

    // What the user sees of the tree's state.
    struct Seen {
        QStringList expanded;
        QString selected;
        QString topRow;
        int scroll = 0;
        // Compares all four fields, so a test that expects one of them to change has to compare
        // the others singly.
        friend bool operator==(const Seen&, const Seen&) = default;
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << "expanded [" << s.expanded.join(", ").toStdString() << "], selected " << s.selected.toStdString()
                << ", top row " << s.topRow.toStdString() << ", scroll " << s.scroll;
        }
    };
    Seen seen() const {
        Seen s;
        QList<QTreeWidgetItem*> pending;
        for (int i = 0; i < outline.topLevelItemCount(); ++i) pending << outline.topLevelItem(i);
        // Breadth first: rows are taken from the front and their children added at the back, so
        // "vault" comes before its folders. Children of collapsed rows are visited too, so an
        // expanded folder hidden inside a collapsed one is still listed.
        while (!pending.isEmpty()) {
            QTreeWidgetItem* item = pending.takeFirst();
            if (item->isExpanded()) s.expanded << (item->parent() ? path(item) : item->text(0));
            for (int i = 0; i < item->childCount(); ++i) pending << item->child(i);
        }
        const QList<QTreeWidgetItem*> selected = outline.selectedItems();
        // Any count but one is written as text, such as "<0 rows>", so a lost selection shows up
        // as a difference.
        s.selected = selected.size() == 1 ? path(selected[0]) : "<" + QString::number(selected.size()) + " rows>";
        s.topRow = path(outline.itemAt(outline.viewport()->rect().topLeft() + QPoint(1, 1)));
        s.scroll = outline.verticalScrollBar()->value();
        return s;
    }
    // Waits for the tree update the folder watch starts after `change`.
    void afterTreeUpdate(const std::function<void()>& change) {
        QSignalSpy updates(workspace.get(), &WorkspaceManager::locationsChanged);
        change();
        // The wait is met by a signal that arrives after it starts, not by one emitted inside the
        // change itself. The outline's reload was connected before the spy, so it has already run
        // for that signal.
        ASSERT_TRUE(updates.wait(5000));
        QCoreApplication::processEvents();
    }

    QString vault = notesFolder + "/vault";
    SidebarOutlineStandIn outline{*workspace};
};

TEST_F(SidebarOutlineTest, SavesAutosavesAndOutsideChangesKeepExpansionSelectionAndScroll) {
    outline.topLevelItem(0)->setExpanded(true);
    // Finding the rows by path again on each use avoids holding item pointers across reloads.
    row("alpha")->setExpanded(true);
    row("gamma")->setExpanded(true);
    QTreeWidgetItem* selected = row("gamma/gamma-12.md");
    ASSERT_TRUE(selected);
    outline.setCurrentItem(selected);
    // Comes after setCurrentItem, which may itself scroll to bring the current row into view.
    outline.scrollToItem(row("alpha/alpha-20.md"), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const Seen before = seen();
    // At scroll 0 a tree that jumped back to the top would look unchanged, so the starting point
    // must be further down.
    ASSERT_GT(before.scroll, 0);
    ASSERT_EQ(before.expanded, (QStringList{"vault", vault + "/alpha", vault + "/gamma"}));
    ASSERT_EQ(before.topRow, vault + "/alpha/alpha-20.md");

    // A save of an open note.
    ASSERT_TRUE(workspace->openFile(FilePath::fromPath(vault + "/beta/beta-03.md")));
    afterTreeUpdate([&] {
        editor->type("# changed\n");
        ASSERT_TRUE(workspace->saveDocument(0, false));
    });
    EXPECT_EQ(seen(), before) << "after a save";

    // An autosave.
    afterTreeUpdate([&] { editor->type("# changed again\n"); });
    // Nothing here calls save, so a clean document shows that the autosave has written it.
    EXPECT_FALSE(workspace->isDirty());
    EXPECT_EQ(seen(), before) << "after an autosave";

    // Another program edits a note and adds one above the rows in view: the same rows stay in view.
    afterTreeUpdate([&] {
        write("gamma/gamma-12.md", "# edited elsewhere\n");
        write("alpha/alpha-05b.md", "# new\n");
    });
    ASSERT_TRUE(row("alpha/alpha-05b.md")) << "the new note shows in its expanded folder";
    // Scroll is left out of this comparison: a row added above moves the scroll value even though
    // the same row stays at the top.
    const Seen after = seen();
    EXPECT_EQ(after.expanded, before.expanded);
    EXPECT_EQ(after.selected, before.selected);
    EXPECT_EQ(after.topRow, before.topRow) << "the rows in view stay in view";

    // A folder that goes away takes only its own rows.
    afterTreeUpdate([&] { QDir(vault + "/alpha").removeRecursively(); });
    EXPECT_FALSE(row("alpha"));
    // The top row was inside the removed folder, so only the expansion and the selection, which is
    // in gamma, can be held to their old values.
    EXPECT_EQ(seen().expanded, (QStringList{"vault", vault + "/gamma"}));
    EXPECT_EQ(seen().selected, before.selected);
}

}  // namespace
}  // namespace ombrel
