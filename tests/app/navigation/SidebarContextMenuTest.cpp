// The sidebar's context menu: what each kind of row offers, with which operand, and how a right-click shows it.
#include "tests/app/navigation/SidebarActionsFixture.h"

#include <QFileInfo>

namespace ombrel::test {
namespace {

// "Title operand": a path, an id, or nothing; "-" for a separator.
QStringList describe(const QList<MenuEntry>& entries) {
    QStringList lines;
    for (const MenuEntry& entry : entries) {
        if (entry.type == MenuEntry::Type::separator) {
            lines << "-";
            continue;
        }
        QString line = entry.title();
        // The operand is a variant, so at most one of these two branches adds to the line. An
        // entry that holds neither a path nor an id keeps its bare title: "Clear Recents" stays as
        // it is, while a note's entry becomes "Rename… /v/Projects/Plan.md".
        if (const auto* path = std::get_if<FilePath>(&entry.operand)) line += " " + path->path();
        if (const auto* id = std::get_if<QUuid>(&entry.operand)) line += " " + id->toString();
        lines << line;
    }
    return lines;
}

// Calls contextMenuEntries directly, with no view, model or files on disk, so the paths below need
// not exist. Each case compares the complete list, which makes the order of the items and the
// place of each separator part of the expectation.
TEST(SidebarContextMenuEntries, EveryRowKindOffersItsItemsWithTheirOperands) {
    const QUuid location = QUuid::createUuid();
    const QUuid document = QUuid::createUuid();
    // The ids are new on every run, so the expected texts have to be put together from the same
    // values that the rows carry.
    const QString loc = location.toString();
    const QString doc = document.toString();
    const FilePath root = FilePath::fromPath("/v");
    const FilePath folder = FilePath::fromPath("/v/Projects");
    // A note mixes two operands: New File… gets the folder that holds the note, the other items
    // get the note itself. For /v/Projects/Plan.md that folder is /v/Projects, and for /a.md, the
    // last case, it is "/" and not an empty path.
    const FilePath note = FilePath::fromPath("/v/Projects/Plan.md");
    const struct Case {
        const char* row;
        OutlineItem::Kind kind;
        // The two RECENTS cases differ in this flag alone: false gives Clear Recents, true gives
        // no entries.
        bool recentFilesEmpty;
        QStringList expected;
    } cases[] = {
        {"LOCATIONS", Section::locations, false, {"Add Location…"}},
        {"TAGS", Section::tags, false, {}},
        {"RECENTS with recent files", Section::recents, false, {"Clear Recents"}},
        {"RECENTS without", Section::recents, true, {}},
        {"location", LocationRow{location, root}, false,
         {"New File… /v", "New Folder… /v", "-", "Customize… /v", "-", "Reveal in File Manager /v", "-",
          "Remove Location " + loc}},
        {"folder", FileNodeRow{"Projects", folder, false, true}, false,
         {"New File… /v/Projects", "New Folder… /v/Projects", "-", "Customize… /v/Projects", "-",
          "Rename… /v/Projects", "Reveal in File Manager /v/Projects", "-", "Move to Trash /v/Projects"}},
        {"note", FileNodeRow{"Plan.md", note, false, false}, false,
         {"Open in New Tab /v/Projects/Plan.md", "New File… /v/Projects", "-", "Rename… /v/Projects/Plan.md",
          "Reveal in File Manager /v/Projects/Plan.md", "Copy /v/Projects/Plan.md", "-",
          "Move to Trash /v/Projects/Plan.md"}},
        {"recent file", RecentFileRow{note}, false,
         {"Open in New Tab /v/Projects/Plan.md", "Reveal in File Manager /v/Projects/Plan.md",
          "Copy /v/Projects/Plan.md"}},
        {"untitled document", OpenDocumentRow{document, std::nullopt, "Untitled"}, false,
         {"Save As… " + doc, "-", "Close " + doc}},
        {"document with a file", OpenDocumentRow{document, note, "Plan.md"}, false,
         {"Reveal in File Manager /v/Projects/Plan.md", "Copy /v/Projects/Plan.md", "-", "Close " + doc}},
        {"tag", TagEntryRow{"work", 3}, false, {}},
        {"a note at the top of the disk", FileNodeRow{"a.md", FilePath::fromPath("/a.md"), false, false}, false,
         {"Open in New Tab /a.md", "New File… /", "-", "Rename… /a.md", "Reveal in File Manager /a.md", "Copy /a.md",
          "-", "Move to Trash /a.md"}},
    };
    // The kind is passed by pointer because a null pointer stands for a click below the rows, as
    // in the calls after the loop.
    for (const Case& c : cases) EXPECT_EQ(describe(contextMenuEntries(&c.kind, c.recentFilesEmpty)), c.expected) << c.row;
    // A click that hit no row.
    EXPECT_EQ(describe(contextMenuEntries(nullptr, false)), QStringList{"Add Location…"});
    // With no row hit, the recents flag makes no difference.
    EXPECT_EQ(describe(contextMenuEntries(nullptr, true)), QStringList{"Add Location…"});
}

TEST_F(SidebarActionsTest, TheMenuIsBuiltFromTheRowEveryTimeItOpens) {
    // The "#work" line is what gives the outline a tag row, which the test needs further down.
    const FilePath vault = addVault("vault", {{"Plan.md", "#work\n"}, {"Projects/Next.md", "n\n"}});
    const QString plan = vault.path() + "/Plan.md";
    showOutlineWithActions();
    ASSERT_TRUE(workspace->documentTabs().openFile(FilePath::fromPath(plan)));
    // Waits for the tag row, since menuFor expects a valid index for any identifier that is not
    // empty.
    ASSERT_TRUE(refreshUntil([&] { return indexOf("tag:work").isValid(); }));

    // The Copy submenu comes from the maker the shell supplies, for the row's note.
    QList<FilePath> copyMenusFor;
    coordinator->actions().setCopyMenuMaker([&](const FilePath& note, QWidget* parent) {
        copyMenusFor << note;
        // The parent passed in becomes the owner: Qt deletes a child object together with its
        // parent, so a plain pointer can be returned.
        auto* copy = new QMenu(QStringLiteral("Copy"), parent);
        copy->addAction(QStringLiteral("Copy File Path"));
        return copy;
    });
    std::unique_ptr<QMenu> menu = menuFor("node:" + plan);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Open in New Tab", "New File…", "-", "Rename…", "Reveal in File Manager",
                                              "Copy ▸", "-", "Move to Trash"}));
    // Exactly one entry: building the menu asked the maker once, and for the note of the row.
    EXPECT_EQ(copyMenusFor, QList<FilePath>{FilePath::fromPath(plan)});
    for (const QAction* action : menu->actions()) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty());
    }

    // Every recent file is open (listed only as an open document), yet RECENTS offers Clear Recents.
    ASSERT_EQ(RowBuilder::visibleRecentFiles(workspace->documentTabs().openDocuments(),
                                             workspace->recents().recentFiles()),
              QList<FilePath>{});
    // The stored list must hold something while the visible one is empty. Otherwise the next check
    // could not tell which of the two decides whether the header offers Clear Recents.
    ASSERT_FALSE(workspace->recents().recentFiles().isEmpty());
    menu = menuFor("section:RECENTS");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuTitles(*menu), QStringList{"Clear Recents"});
    // Nothing to offer: no menu at all.
    EXPECT_FALSE(menuFor("section:TAGS"));
    // The result is a null pointer, not a menu without items, so a caller has to test it before
    // use.
    EXPECT_FALSE(menuFor("tag:work"));
    // Clear Recents closes the tabs and forgets the recent files; then the same header offers nothing.
    choose("section:RECENTS", "Clear Recents");
    EXPECT_TRUE(workspace->documentTabs().openDocuments().isEmpty());
    EXPECT_TRUE(workspace->recents().recentFiles().isEmpty());
    EXPECT_FALSE(menuFor("section:RECENTS"));

    // Add Location… below the rows runs the open panel.
    openPanel->choices = {std::nullopt};
    choose("", "Add Location…");
    // The empty identifier made menuFor pass an invalid index, which stands for the space below
    // the rows. The run count shows that the chosen item reached the panel.
    EXPECT_EQ(openPanel->runs, 1);
}

TEST_F(SidebarActionsTest, ARightClickShowsTheMenuOnlyWhenItHoldsAnItem) {
    const FilePath vault = addVault("vault", {{"Plan.md", "#work\n"}});
    const QString plan = vault.path() + "/Plan.md";
    showOutlineWithActions();
    // Gives the test one known tab, so that a note opened by mistake would show up in the tab
    // titles below.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    ASSERT_TRUE(refreshUntil([&] { return indexOf("tag:work").isValid(); }));
    QModelIndex last = section(Section::recents);
    // Steps down from the RECENTS header until no row follows, which leaves the bottom row in
    // `last`. A point 20 pixels under that row then lies outside every row, and the assertion
    // below confirms it.
    for (QModelIndex below = view->indexBelow(last); below.isValid(); below = view->indexBelow(below)) last = below;
    const QPoint belowRows(20, view->visualRect(last).bottom() + 20);
    ASSERT_FALSE(view->indexAt(belowRows).isValid());

    EXPECT_EQ(rightClick(belowRows), std::optional<QStringList>(QStringList{"Add Location…"}));
    // No value means that no popup opened. A popup without items would give an empty list instead,
    // and this comparison would fail.
    EXPECT_EQ(rightClick(centreOf(section(Section::tags))), std::nullopt);
    EXPECT_EQ(rightClick(centreOf(indexOf("tag:work"))), std::nullopt);
    EXPECT_EQ(rightClick(centreOf(section(Section::locations))), std::optional<QStringList>(QStringList{"Add Location…"}));

    // A right-click on a note shows its menu and neither opens nor selects it; on a folder it does not toggle it.
    const std::optional<QStringList> noteMenu = rightClick(centreOf(indexOf("node:" + plan)));
    ASSERT_TRUE(noteMenu);
    EXPECT_EQ(noteMenu->first(), "Open in New Tab");
    EXPECT_EQ(tabTitles(), QStringList{"Untitled"});
    EXPECT_NE(selectedID(), "node:" + plan);
    const QModelIndex location = indexOf("location:" + vault.path());
    // The row must be expanded beforehand, or the same check after the click would prove nothing.
    ASSERT_TRUE(view->isExpanded(location));
    EXPECT_TRUE(rightClick(centreOf(location)));
    EXPECT_TRUE(view->isExpanded(location));
}

// Items that rebuild the rows, chosen one after another from menus a right-click opened, by keys and by a click:
// each takes effect and the outline goes on (under AddressSanitizer, a menu or a row written to after the rebuild
// freed it would stop the test).
TEST_F(SidebarActionsTest, ItemsThatRebuildTheRowsChosenOneAfterAnotherEachTakeEffect) {
    const FilePath vault = addVault("vault", {{"a.md", "a\n"}, {"b.md", "b\n"}, {"c.md", "c\n"}, {"d.md", "d\n"}});
    const auto note = [&](const char* name) { return FilePath::fromPath(vault.path() + "/" + name); };
    showOutlineWithActions();
    // d.md stays closed, so its row is found by its node identifier and not among the open
    // documents.
    for (const char* name : {"a.md", "b.md", "c.md"}) ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note(name)));
    ASSERT_TRUE(refreshUntil([&] { return childTexts(section(Section::recents)).size() == 3; }));
    // A function and not a stored index, because a rebuild makes earlier indexes invalid. After
    // a.md closes, the first row has to be b.md for the second round to leave c.md alone.
    const auto firstTab = [&] { return coordinator->model()->index(0, 0, section(Section::recents)); };
    // One answer for the one Move to Trash round. A second question would find the script empty
    // and fail the test.
    fileOperationPrompter->trashAnswers = {true};

    // The rounds build on each other: tabs a, b, c become b, c, then c. Trashing d.md leaves the
    // tabs alone, and Clear Recents comes last because it removes the rows that firstTab relies
    // on.
    const struct {
        const char* item;
        MenuChoiceBy by;
        std::function<QModelIndex()> row;
        std::function<bool()> done;
    } rounds[] = {
        {"Close", MenuChoiceBy::keys, firstTab, [&] { return tabTitles() == QStringList{"b.md", "c.md"}; }},
        {"Close", MenuChoiceBy::click, firstTab, [&] { return tabTitles() == QStringList{"c.md"}; }},
        {"Move to Trash", MenuChoiceBy::keys, [&] { return indexOf("node:" + note("d.md").path()); },
         [&] { return !indexOf("node:" + note("d.md").path()).isValid() && !QFileInfo::exists(note("d.md").path()); }},
        {"Clear Recents", MenuChoiceBy::click, [&] { return section(Section::recents); },
         [&] { return tabTitles().isEmpty() && childTexts(section(Section::recents)).isEmpty(); }},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.item);
        // Looked up anew in each round, after the previous one has rebuilt the rows.
        const QModelIndex row = round.row();
        ASSERT_TRUE(row.isValid());
        // The choice is made inside the menu's own loop, while the click is still being delivered,
        // so the rows may be rebuilt before rightClick returns.
        ASSERT_TRUE(rightClick(centreOf(row), [&](QMenu& menu) { chooseIn(menu, round.item, round.by); }));
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_TRUE(refreshUntil(round.done)) << tabTitles().join(", ").toStdString();
    }
    // One name in total, so neither Close nor Clear Recents asked the trash question.
    EXPECT_EQ(fileOperationPrompter->trashNames, QStringList{"d.md"});
    // Closing the tab of a.md in the first round left its file on disk.
    EXPECT_TRUE(QFileInfo::exists(note("a.md").path()));
}

}  // namespace
}  // namespace ombrel::test
