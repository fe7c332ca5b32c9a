// The sidebar's folder tree while the user writes: saves, autosaves and other programs' changes update the
// rows in place, keeping every expanded folder, the selection and the rows in view.
#include "tests/app/navigation/SidebarFixture.h"

#include <QScrollBar>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

class SidebarKeepsStateTest : public SidebarTest {
protected:
    SidebarKeepsStateTest() {
        std::map<QString, QByteArray> notes{{"top.md", "# top\n"}};
        for (const QString& folder : {"alpha", "beta", "gamma"}) {
            for (int i = 0; i < 30; ++i) notes[QString("%1/%2-%3.md").arg(folder, folder).arg(i, 2, 10, QChar('0'))] = "# note\n";
        }
        vault = addVault("vault", notes).path();
        showOutline();
    }

    QString node(const QString& relative) const { return "node:" + vault + "/" + relative; }

    // What the user sees of the outline's state.
    struct Seen {
        QStringList expanded;
        QString selected;
        QString topRow;
        int scroll = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << "expanded [" << s.expanded.join(", ").toStdString() << "], selected " << s.selected.toStdString()
                << ", top row " << s.topRow.toStdString() << ", scroll " << s.scroll;
        }
    };
    Seen seen() const {
        Seen s;
        auto* model = coordinator->model();
        QList<QModelIndex> pending;
        for (int row = 0; row < model->rowCount(); ++row) pending << model->index(row, 0);
        while (!pending.isEmpty()) {
            const QModelIndex index = pending.takeFirst();
            if (view->isExpanded(index)) s.expanded << Coordinator::persistentID(SidebarOutlineModel::itemAt(index));
            for (int row = 0; row < model->rowCount(index); ++row) pending << model->index(row, 0, index);
        }
        s.selected = selectedID();
        s.topRow = Coordinator::persistentID(SidebarOutlineModel::itemAt(view->indexAt(QPoint(1, 1))));
        s.scroll = view->verticalScrollBar()->value();
        return s;
    }
    // Runs `change`, waits for the folder watch's tree update and the index pass it starts, and lets the
    // sidebar's timer refresh until the outline has reloaded.
    void afterTreeUpdate(const std::function<void()>& change) {
        QSignalSpy updates(&workspace->locationList(), &LocationList::locationsChanged);
        const quint64 reloads = published();
        change();
        ASSERT_TRUE(updates.wait(5000)) << "no tree update";
        ASSERT_TRUE(waitForPasses());
        ASSERT_TRUE(refreshUntil([&] { return published() > reloads; })) << "the outline did not reload";
        QCoreApplication::processEvents();
    }

    QString vault;
};

TEST_F(SidebarKeepsStateTest, SavesAutosavesAndOutsideChangesKeepExpansionSelectionAndScroll) {
    // The user folds beta away, opens gamma-12 (its row becomes the selection) and scrolls alpha-20 to the top.
    view->collapse(indexOf(node("beta")));
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(vault + "/gamma/gamma-12.md")));
    ASSERT_TRUE(refreshUntil([&] { return selectedID() == node("gamma/gamma-12.md"); })) << selectedID().toStdString();
    view->scrollTo(indexOf(node("alpha/alpha-20.md")), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const Seen before = seen();
    ASSERT_GT(before.scroll, 0);
    ASSERT_EQ(before.expanded, (QStringList{"section:LOCATIONS", "section:RECENTS", "location:" + vault, node("alpha"),
                                            node("gamma")}));
    ASSERT_EQ(before.topRow, node("alpha/alpha-20.md"));

    // A save of the open note.
    afterTreeUpdate([&] {
        editor->type("# changed\n");
        ASSERT_TRUE(workspace->documentTabs().saveDocument(0, false));
    });
    EXPECT_EQ(seen(), before) << "after a save";

    // An autosave.
    afterTreeUpdate([&] { editor->type("# changed again\n"); });
    EXPECT_FALSE(workspace->documentTabs().isDirty());
    EXPECT_EQ(seen(), before) << "after an autosave";

    // Another program edits the open note and adds one above the rows in view: the same rows stay in view.
    afterTreeUpdate([&] {
        write(vault + "/gamma/gamma-12.md", "# edited elsewhere\n");
        write(vault + "/alpha/alpha-05b.md", "# new\n");
    });
    ASSERT_TRUE(refreshUntil([&] { return indexOf(node("alpha/alpha-05b.md")).isValid(); }))
        << "the new note shows in its expanded folder";
    const Seen after = seen();
    EXPECT_EQ(after.expanded, before.expanded);
    EXPECT_EQ(after.selected, before.selected);
    EXPECT_EQ(after.topRow, before.topRow) << "the rows in view stay in view";

    // A folder that goes away takes only its own rows.
    afterTreeUpdate([&] { QDir(vault + "/alpha").removeRecursively(); });
    ASSERT_TRUE(refreshUntil([&] { return !indexOf(node("alpha")).isValid(); }));
    EXPECT_EQ(seen().expanded,
              (QStringList{"section:LOCATIONS", "section:RECENTS", "location:" + vault, node("gamma")}));
    EXPECT_EQ(seen().selected, before.selected);
}

}  // namespace
}  // namespace ombrel::test
