// What the user does with the outline: clicks that open, switch and filter, clicks that toggle, the selection
// that follows the active document, drags and drops of notes and folders, and the two header buttons.
#include "tests/app/navigation/QuickSwitcherFixture.h"
#include "tests/app/navigation/SidebarFixture.h"

#include "app/ui/AppBus.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace ombrel::test {
namespace {

TEST_F(SidebarTest, ClicksOpenSwitchFilterAndToggle) {
    const FilePath vault = addVault("vault", {{"a.md", "#work\n"}, {"b.md", "b\n"}, {"sub/c.md", "c\n"}});
    showOutline();
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    EXPECT_TRUE(refreshUntil([&] { return rootTexts().size() == 3; }));
    const QString a = vault.path() + "/a.md";
    const QString b = vault.path() + "/b.md";

    // A click opens the note in the active tab; a Ctrl-click in a new tab.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(indexOf("node:" + a)));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(a));
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(indexOf("node:" + b)));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), FilePath::fromPath(b));
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 2);

    // An open-document row switches to its tab.
    coordinator->refreshIfNeeded();
    const QModelIndex firstTab = coordinator->model()->index(0, 0, section(Section::recents));
    ASSERT_EQ(firstTab.data().toString(), "a.md");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(firstTab));
    EXPECT_EQ(workspace->documentTabs().activeDocumentID(),
              workspace->documentTabs().openDocuments().at(0).id);

    // A tag row announces its tag and stays selected.
    QSignalSpy filters(&bus, &AppBus::filterByTag);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(indexOf("tag:work")));
    ASSERT_EQ(filters.count(), 1);
    EXPECT_EQ(filters.at(0).at(0).toString(), "work");
    EXPECT_EQ(selectedID(), "tag:work");

    // A folder click selects nothing and toggles it; a press dragged 6 px does not toggle.
    const QModelIndex sub = indexOf("node:" + vault.path() + "/sub");
    ASSERT_TRUE(view->isExpanded(sub));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(sub));
    EXPECT_FALSE(view->isExpanded(sub));
    EXPECT_EQ(selectedID(), "tag:work");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(sub));
    EXPECT_TRUE(view->isExpanded(sub));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centreOf(sub));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centreOf(sub) + QPoint(6, 0));
    EXPECT_TRUE(view->isExpanded(sub));
    // A double click is two clicks: it toggles twice.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centreOf(sub));
    EXPECT_TRUE(view->isExpanded(sub));
}

TEST_F(SidebarTest, TheSelectionFollowsTheActiveDocument) {
    const FilePath vault = addVault("vault", {{"sub/a.md", "a\n"}, {"b.md", "b\n"}});
    showOutline();
    const QString a = vault.path() + "/sub/a.md";
    EXPECT_TRUE(refreshUntil([&] { return indexOf("node:" + a).isValid(); }));
    EXPECT_EQ(selectedID(), "<0 rows>");
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(a)));
    const QString tabID =
        "openDoc:" + workspace->documentTabs().activeDocumentID()->toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(refreshUntil([&] { return selectedID() == "node:" + a; })) << selectedID().toStdString();
    // With its folder collapsed: its RECENTS row.
    view->collapse(indexOf("node:" + vault.path() + "/sub"));
    coordinator->syncSelection();
    EXPECT_EQ(selectedID(), tabID);
    // With RECENTS collapsed too: unchanged.
    view->collapse(section(Section::recents));
    coordinator->syncSelection();
    EXPECT_EQ(selectedID(), tabID);
    // No active document: nothing selected. Syncing opens nothing.
    ASSERT_TRUE(workspace->documentTabs().closeDocument(workspace->documentTabs().openDocuments().at(0).id));
    EXPECT_TRUE(refreshUntil([&] { return selectedID() == "<0 rows>"; }));
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
}

// However a note becomes active, the highlighted row becomes its row, also when nothing the outline counts moves
// (every note already recent, the shown tab reused); a row of it the user chose stays; following it opens nothing.
// With no row of it in view, no other note's row stays highlighted.
TEST_F(QuickSwitcherTest, TheHighlightedRowIsTheActiveNotesHoweverItBecameActive) {
    const FilePath vault = addVault("vault", {{"Big10.md", "x\n"},
                                              {"Garden.md", "x\n"},
                                              {"Inbox.md", "x\n"},
                                              {"ReadOnly.md", "x\n"},
                                              {"Weekly Plan.md", "x\n"},
                                              {"sub/Deep.md", "x\n"}});
    showOutline();
    const auto note = [&](const QString& name) { return FilePath::fromPath(vault.path() + "/" + name); };
    DocumentTabs& tabs = workspace->documentTabs();
    // Five recent notes, the most recent list's length, and a second tab.
    for (const char* name : {"Big10.md", "Garden.md", "ReadOnly.md", "Weekly Plan.md", "Inbox.md"})
        ASSERT_TRUE(tabs.openFile(note(name)));
    ASSERT_TRUE(tabs.openFileInNewTab(note("Big10.md")));
    ASSERT_TRUE(refreshUntil([&] { return selectedID() == "node:" + note("Big10.md").path(); }));
    const QUuid firstTab = tabs.openDocuments().at(0).id;

    const struct {
        const char* way;
        std::function<void()> open;
        QString highlighted;
    } cases[] = {
        {"the quick switcher",
         [&] {
             showSettled("Garden");
             ASSERT_EQ(switcher->items().front().filename, "Garden");
             press(Qt::Key_Return);
         },
         "node:" + note("Garden.md").path()},
        {"a link, or a file opened from the system", [&] { tabs.openFile(note("ReadOnly.md")); },
         "node:" + note("ReadOnly.md").path()},
        {"a tab chosen", [&] { tabs.activateDocument(firstTab); }, "node:" + note("Inbox.md").path()},
        // The note is now in the tab, whose row takes the recent row's place.
        {"a recent note's row",
         [&] {
             const QModelIndex recent = rowIndex("recent:" + note("Weekly Plan.md").path());
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(recent));
         },
         "openDoc:" + firstTab.toString(QUuid::WithoutBraces).toUpper()},
        // No row of the note is in view: the chosen tab's row, which now shows it, stays chosen in the closed RECENTS.
        {"a note with no row in view",
         [&] {
             view->collapse(indexOf("node:" + vault.path() + "/sub"));
             view->collapse(section(Section::recents));
             tabs.openFile(note("sub/Deep.md"));
         },
         "openDoc:" + firstTab.toString(QUuid::WithoutBraces).toUpper()},
    };
    for (const auto& c : cases) {
        c.open();
        const std::optional<FilePath> active = tabs.currentFileURL();
        const qsizetype tabCount = tabs.openDocuments().size();
        EXPECT_TRUE(refreshUntil([&] { return selectedID() == c.highlighted; }))
            << c.way << ": " << selectedID().toStdString();
        EXPECT_EQ(tabs.currentFileURL(), active) << c.way;
        EXPECT_EQ(tabs.openDocuments().size(), tabCount) << c.way;
    }
}

TEST(SidebarDrop, ValidationIsAPureFunctionOfTargetDestinationAndPaths) {
    struct Case {
        const char* what;
        DropTargetKind target;
        std::optional<QString> destination;
        QStringList dragged;
        bool allowed;
    };
    const Case cases[] = {
        {"a note onto its own folder", DropTargetKind::folder, "/v/Proj", {"/v/Proj/a.md"}, false},
        {"a folder onto itself", DropTargetKind::folder, "/v/Proj", {"/v/Proj"}, false},
        {"a folder into its subfolder", DropTargetKind::folder, "/v/Proj/sub", {"/v/Proj"}, false},
        {"the pointer over a note row", DropTargetKind::other, "/v/a.md", {"/v/Proj/b.md"}, false},
        {"no row under the pointer", DropTargetKind::none, std::nullopt, {"/v/Proj/b.md"}, false},
        {"nothing dragged", DropTargetKind::folder, "/v/Proj2", {}, false},
        {"one item already there refuses all", DropTargetKind::folder, "/v/Proj2", {"/v/a.md", "/v/Proj2/b.md"}, false},
        {"a folder into a sibling with a longer name", DropTargetKind::folder, "/v/Proj2", {"/v/Proj"}, true},
        {"a note onto a location", DropTargetKind::location, "/w", {"/v/Proj/a.md"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropController::canDrop(c.target, c.destination, c.dragged), c.allowed) << c.what;
    }
}

TEST_F(SidebarTest, DropsMoveFilesAndAnswerOtherApplicationsCopy) {
    const FilePath vault = addVault("vault", {{"Proj/a.md", "a\n"}, {"Proj/b.md", "b\n"}, {"Proj/x.md", "x\n"},
                                              {"Dest/b.md", "other b\n"}, {"Dest/keep.md", "k\n"}});
    showOutline();
    EXPECT_TRUE(refreshUntil([&] { return indexOf("node:" + vault.path() + "/Proj/a.md").isValid(); }));
    const QString proj = vault.path() + "/Proj";
    const QString dest = vault.path() + "/Dest";

    // The drag of a tree row carries its file URL; other rows carry nothing.
    std::unique_ptr<QMimeData> dragged(view->dragMimeData(indexOf("node:" + proj + "/a.md")));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(proj + "/a.md")});
    EXPECT_FALSE(view->dragMimeData(indexOf("location:" + vault.path())));
    EXPECT_FALSE(view->dragMimeData(section(Section::locations)));

    auto drop = [&](QMimeData& data, const QModelIndex& row, QPoint offset = {}) {
        const QPoint at = centreOf(row) + offset;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    };

    // Between rows over a folder: the folder takes the drop; it is highlighted while the drag hovers.
    const QModelIndex destRow = indexOf("node:" + dest);
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(proj + "/a.md")});
    const QPoint edge = QPoint(0, view->visualRect(destRow).height() / 2 - 1);
    EXPECT_EQ(view->dropTargetAt(centreOf(destRow) + edge, &one), destRow);
    EXPECT_FALSE(view->dropTargetAt(centreOf(indexOf("node:" + dest + "/keep.md")), &one).isValid());
    QDragEnterEvent enter(centreOf(indexOf("node:" + proj)), Qt::CopyAction | Qt::MoveAction, &one, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(view->highlightedDropTarget().isValid()) << "not onto the note's own folder";
    QDragMoveEvent hover(centreOf(destRow), Qt::CopyAction | Qt::MoveAction, &one, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &hover);
    EXPECT_TRUE(hover.isAccepted());
    EXPECT_EQ(view->highlightedDropTarget(), destRow);

    // From another application (no source): moved, and answered Copy.
    EXPECT_EQ(drop(one, destRow, edge), Qt::CopyAction);
    EXPECT_TRUE(QFile::exists(dest + "/a.md"));
    EXPECT_FALSE(QFile::exists(proj + "/a.md"));

    // Several files with one name clash: the others move, the clash stays, the drop reports the failure.
    const QStringList both = {proj + "/b.md", proj + "/x.md"};
    EXPECT_FALSE(coordinator->drops().acceptDrop(SidebarOutlineModel::itemAt(destRow), both));
    EXPECT_TRUE(QFile::exists(proj + "/b.md"));
    EXPECT_TRUE(QFile::exists(dest + "/x.md"));
    EXPECT_EQ(readBytes(FilePath::fromPath(dest + "/b.md")), "other b\n");

    // A uri-list with a comment and a line that is no URL moves only the file.
    write(vault.path() + "/loose.md", "l\n");
    QMimeData list;
    list.setData("text/uri-list", ("# comment\r\nnot a url\r\n" + QUrl::fromLocalFile(vault.path() + "/loose.md").toEncoded() + "\r\n"));
    EXPECT_EQ(FlatSectionOutlineView::draggedPaths(&list), QStringList{vault.path() + "/loose.md"});
    EXPECT_EQ(drop(list, destRow), Qt::CopyAction);
    EXPECT_TRUE(QFile::exists(dest + "/loose.md"));

    // A drop that moves nothing is answered Ignore, never Move.
    QMimeData clash;
    clash.setUrls({QUrl::fromLocalFile(proj + "/b.md")});
    EXPECT_EQ(drop(clash, destRow), Qt::IgnoreAction);
    EXPECT_TRUE(QFile::exists(proj + "/b.md"));
}

TEST_F(SidebarTest, HeaderButtonsAddALocationAndClearRecents) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}, {"c.md", "c\n"}});
    const QString extra = notesFolder + "/extra";
    write(extra + "/e.md", "e\n");
    showOutline();
    auto pressButton = [&](Section s) {
        const QModelIndex header = section(s);
        const QRect row(0, view->visualRect(header).y(), view->viewport()->width(), view->visualRect(header).height());
        const auto button = delegate->headerButtonRect(*SidebarOutlineModel::itemAt(header), row);
        if (!button) return false;
        EXPECT_EQ(delegate->toolTipAt(*SidebarOutlineModel::itemAt(header), row, button->center()),
                  s == Section::locations ? "Add Location (Ctrl+O)" : "Clear Recents");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button->center());
        return true;
    };

    // LOCATIONS: the open panel, scripted to choose a folder.
    openPanel->choices.push_back(FilePath::fromPath(extra));
    ASSERT_TRUE(pressButton(Section::locations));
    EXPECT_EQ(openPanel->runs, 1);
    ASSERT_EQ(workspace->locationList().locations().size(), 2);
    EXPECT_TRUE(view->isExpanded(section(Section::locations))) << "the press did not toggle the header";

    // RECENTS with three open documents, the second dirty: Cancel closes the first, keeps the second and third
    // and the recent files.
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/a.md")));
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    editor->type("a draft\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(FilePath::fromPath(vault.path() + "/c.md")));
    ASSERT_EQ(tabTitles(), (QStringList{"a.md", "Untitled", "c.md"}));
    const QList<FilePath> recents = workspace->recents().recentFiles();
    coordinator->refreshIfNeeded();
    prompter->answers = {SaveChoice::cancel};
    ASSERT_TRUE(pressButton(Section::recents));
    EXPECT_EQ(tabTitles(), (QStringList{"Untitled", "c.md"}));
    EXPECT_EQ(workspace->recents().recentFiles(), recents);

    // Answered Don't Save: all closed, recents forgotten, RECENTS empty without its button.
    prompter->answers = {SaveChoice::dontSave};
    ASSERT_TRUE(pressButton(Section::recents));
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    EXPECT_TRUE(workspace->recents().recentFiles().isEmpty());
    EXPECT_EQ(childTexts(section(Section::recents)), QStringList{});
    EXPECT_FALSE(pressButton(Section::recents)) << "no clear button without recent files";
}

}  // namespace
}  // namespace ombrel::test
