// The folder icon and colour picker, opened from "Customize…" on real folders: what it shows, what each click
// stores at once, closing it, and screenshots of the real popup.
#include "tests/app/navigation/SidebarActionsFixture.h"

#include "app/navigation/IconPickerView.h"
#include "app/ui/SymbolTable.h"
#include "app/ui/Theme.h"

#include <QSignalSpy>

#include <algorithm>

namespace ombrel::test {
namespace {

// Works the picker along a user's path: a sidebar row's menu entry opens it, clicks on its cells
// store choices in the workspace's folder decorations, and the tests read back both the stores and
// the picker. Icons and colours are two separate maps keyed by the folder's full path. The open
// picker is reached through the coordinator's actions, which answer null once it has closed, so
// the tests fetch it anew after each closing. The sidebar has to be shown with its actions before
// a picker can be opened.
class IconPickerTest : public SidebarActionsTest {
protected:
    // The identifier is "node:" or "location:" followed by the full path. A fatal assertion cannot
    // be used in a function that returns a value, so callers have to assert on the returned
    // pointer before using it.
    IconPickerView* openPicker(const QString& identifier) {
        choose(identifier, "Customize…");
        IconPickerView* picker = coordinator->actions().iconPopover();
        EXPECT_TRUE(picker && picker->isVisible()) << identifier.toStdString();
        return picker;
    }
    // A missing cell is reported and nothing is clicked, but the assertion leaves only this helper
    // and the calling test goes on.
    void click(QAbstractButton* cell) {
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
    }
    // Looks the entry up instead of calling value(), which would give an empty string both for a
    // missing entry and for a stored empty one.
    std::optional<QString> storedIcon(const QString& path) const {
        const auto found = workspace->decorations().folderIcons().constFind(path);
        return found == workspace->decorations().folderIcons().constEnd() ? std::nullopt
                                                                          : std::optional<QString>(*found);
    }
    // As for icons, nullopt means that the map has no entry for the path.
    std::optional<QString> storedColor(const QString& path) const {
        const auto found = workspace->decorations().folderColors().constFind(path);
        return found == workspace->decorations().folderColors().constEnd() ? std::nullopt
                                                                           : std::optional<QString>(*found);
    }
};

using NoColor = std::optional<std::optional<QString>>;

TEST(IconPickerStateTest, SignalsOnlyRealChanges) {
    IconPickerState state(std::nullopt, QString("teal"));
    QSignalSpy icons(&state, &IconPickerState::selectedIconChanged);
    QSignalSpy colors(&state, &IconPickerState::selectedColorChanged);
    state.setSelectedIcon(std::nullopt);
    state.setSelectedColor(QString("teal"));
    // Setting the values the state was built with emits nothing.
    EXPECT_EQ(icons.count() + colors.count(), 0);
    state.setSelectedIcon(QString("star"));
    state.setSelectedColor(std::nullopt);
    state.setSelectedColor(std::nullopt);
    // One signal each: the second setting of no colour repeats the current value and stays silent.
    EXPECT_EQ(icons.count(), 1);
    EXPECT_EQ(colors.count(), 1);
    EXPECT_EQ(state.selectedIcon(), QString("star"));
    EXPECT_EQ(state.selectedColor(), std::nullopt);
}

TEST(IconPickerViewTest, OffersTheTwentyFiveSymbolsOfTheSymbolTable) {
    const auto icons = IconPickerView::iconChoices();
    // Fatal, because front() and back() below may not be called on an empty list.
    ASSERT_EQ(icons.size(), 25u);
    EXPECT_STREQ(icons.front().symbol, "folder");
    EXPECT_STREQ(icons.front().label, "Default");
    EXPECT_STREQ(icons.back().symbol, "link");
    for (const auto& icon : icons) EXPECT_TRUE(SymbolTable::find(icon.symbol)) << icon.symbol;
    EXPECT_TRUE(SymbolTable::find("checkmark"));
}

TEST_F(IconPickerTest, EachClickIsStoredAtOnceAndTheCellsFollow) {
    const FilePath vault = addVault("vault", {{"Projects/Plan.md", "p\n"}});
    const QString projects = vault.path() + "/Projects";
    showOutlineWithActions();
    IconPickerView* picker = openPicker("node:" + projects);
    ASSERT_TRUE(picker);

    // A folder without entries: "folder" highlighted, the checkmark on "No color", no Reset All.
    EXPECT_EQ(picker->highlightedIcon(), QString("folder"));
    // The answer has two levels. An empty outer value means that no colour cell is checked, a
    // filled outer one with an empty inner one means the "No color" cell, and an inner name means
    // that colour's cell.
    EXPECT_EQ(picker->checkedColorCell(), NoColor(std::optional<QString>()));
    EXPECT_FALSE(picker->resetButton()->isVisibleTo(picker));
    // Without a stored colour the symbols take the secondary text colour; once teal is chosen they
    // take its tint.
    EXPECT_EQ(picker->symbolColor(), Theme::textLevel(Theme::TextLevel::secondary));
    EXPECT_EQ(picker->width(), IconPickerView::kWidth);
    EXPECT_EQ(picker->iconCell("chevron.left.forwardslash.chevron.right")->toolTip(), "Code");
    EXPECT_EQ(picker->colorCell(QString("teal"))->toolTip(), "Teal");
    EXPECT_EQ(picker->colorCell(std::nullopt)->toolTip(), "No color");

    // An icon and a colour: stored under the folder's full path; the cells follow; Reset All appears.
    click(picker->iconCell("star"));
    EXPECT_EQ(storedIcon(projects), QString("star"));
    click(picker->colorCell(QString("teal")));
    EXPECT_EQ(storedColor(projects), QString("teal"));
    EXPECT_EQ(picker->highlightedIcon(), QString("star"));
    EXPECT_EQ(picker->checkedColorCell(), NoColor(QString("teal")));
    EXPECT_EQ(picker->symbolColor(), *Theme::folderTintColor("teal"));
    EXPECT_TRUE(picker->resetButton()->isVisibleTo(picker));
    EXPECT_TRUE(picker->isVisible()) << "a choice keeps the picker open";
    // Reads the choice back from the preferences, straight after the click and without waiting. A
    // missing map becomes an empty one, so a failure shows as a mismatch and not as a crash.
    EXPECT_EQ(preferences->textMap(FolderDecorations::kFolderColorsKey)
                  .value_or(QMap<QString, QString>{})
                  .value(projects),
              "teal");

    // "folder" removes the icon entry instead of storing "folder"; "No color" removes the colour.
    click(picker->iconCell("folder"));
    // No entry at all, which is what the highlighted "folder" cell stands for.
    EXPECT_EQ(storedIcon(projects), std::nullopt);
    EXPECT_EQ(picker->highlightedIcon(), QString("folder"));
    click(picker->colorCell(std::nullopt));
    EXPECT_EQ(storedColor(projects), std::nullopt);
    EXPECT_FALSE(picker->resetButton()->isVisibleTo(picker));

    // Reset All removes both entries and then hides itself.
    click(picker->iconCell("lightbulb"));
    click(picker->colorCell(QString("pink")));
    // Taken while Reset All is showing; once both entries are gone the button hides and the picker
    // shrinks below this height.
    const int tallest = picker->height();
    click(picker->resetButton());
    EXPECT_EQ(storedIcon(projects), std::nullopt);
    EXPECT_EQ(storedColor(projects), std::nullopt);
    EXPECT_FALSE(picker->resetButton()->isVisibleTo(picker));
    EXPECT_LT(picker->height(), tallest);
}

TEST_F(IconPickerTest, ClosingReloadsTheOutlineAndReopeningShowsTheLastChoices) {
    const FilePath one = addVault("one", {{"Work/a.md", "a\n"}});
    const FilePath two = addVault("two", {{"Work/b.md", "b\n"}});
    const QString work = one.path() + "/Work";
    showOutlineWithActions();
    // Both vaults need their rows before the comparison of the two Work folders means anything.
    ASSERT_TRUE(refreshUntil([&] { return indexOf("node:" + two.path() + "/Work").isValid(); }));

    IconPickerView* picker = openPicker("node:" + work);
    ASSERT_TRUE(picker);
    // Beside the row: its left edge at the row's right edge, level with the row.
    const QRect row = view->visualRect(indexOf("node:" + work));
    // The picker is a window of its own, so the row's position is turned into global coordinates.
    // The viewport's width is the first x past its last pixel, which is where the picker's left
    // edge belongs.
    const QPoint rowRight = view->viewport()->mapToGlobal(QPoint(view->viewport()->width(), row.center().y()));
    EXPECT_EQ(picker->frameGeometry().left(), rowRight.x());
    EXPECT_TRUE(picker->frameGeometry().top() <= rowRight.y() && rowRight.y() <= picker->frameGeometry().bottom());

    click(picker->iconCell("briefcase"));
    click(picker->colorCell(QString("orange")));
    // Set up before closing, since the signal is expected by the time close() returns.
    QSignalSpy closed(picker, &IconPickerView::closed);
    const quint64 before = published();
    picker->close();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(coordinator->actions().iconPopover(), nullptr);
    // A higher count shows that closing published the outline again, which is what brings the new
    // symbol into the row.
    EXPECT_GT(published(), before);
    // The row shows the new icon and tint; the folder of the same name elsewhere keeps its own (none).
    EXPECT_EQ(indexOf("node:" + work).data(SidebarOutlineModel::SymbolNameRole).toString(), "briefcase");
    EXPECT_EQ(coordinator->folderTint(FilePath::fromPath(work)), Theme::folderTintColor("orange"));
    // Decorations are keyed by full path, so the other vault's Work folder is untouched although
    // its name is the same.
    EXPECT_EQ(indexOf("node:" + two.path() + "/Work").data(SidebarOutlineModel::SymbolNameRole).toString(), "folder");
    EXPECT_EQ(coordinator->folderTint(FilePath::fromPath(two.path() + "/Work")), std::nullopt);

    // The other Work gets its own choice; reopening the first shows the last choices.
    picker = openPicker("node:" + two.path() + "/Work");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->highlightedIcon(), QString("folder"));
    click(picker->colorCell(QString("blue")));
    picker->close();
    picker = openPicker("node:" + work);
    ASSERT_TRUE(picker);
    // The briefcase comes from the store and not from the picker last open, which showed the other
    // folder with "folder" highlighted.
    EXPECT_EQ(picker->highlightedIcon(), QString("briefcase"));
    EXPECT_EQ(picker->checkedColorCell(), NoColor(QString("orange")));
    EXPECT_EQ(workspace->decorations().folderColors().value(two.path() + "/Work"), "blue");
    EXPECT_EQ(workspace->decorations().folderColors().value(work), "orange");

    // A location row has a picker too; opening one replaces the picker that was open.
    IconPickerView* earlier = picker;
    // Watches the picker about to be replaced: opening the next one has to close it exactly once.
    QSignalSpy earlierClosed(earlier, &IconPickerView::closed);
    picker = openPicker("location:" + one.path());
    ASSERT_TRUE(picker);
    EXPECT_NE(picker, earlier);
    EXPECT_EQ(earlierClosed.count(), 1);
    click(picker->iconCell("star"));
    EXPECT_EQ(workspace->decorations().folderIcons().value(one.path()), "star");

    // A click outside closes it by itself.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    // Nothing here calls close(), so the test waits for the popup to react to the outside click.
    EXPECT_TRUE(waitUntil([&] { return coordinator->actions().iconPopover() == nullptr; }));
}

TEST_F(IconPickerTest, StoredValuesThePickerDoesNotKnowShowNoChoice) {
    const FilePath vault = addVault("vault", {{"Odd/a.md", "a\n"}});
    const QString odd = vault.path() + "/Odd";
    // Written straight to the decorations, since the picker has no cell for either of these
    // values.
    workspace->decorations().setFolderIcon("no.such.symbol", odd);
    workspace->decorations().setFolderColor("mauve", odd);
    showOutlineWithActions();
    IconPickerView* picker = openPicker("node:" + odd);
    ASSERT_TRUE(picker);
    // Unlike a folder without an entry, which highlights "folder", an unknown symbol highlights
    // nothing.
    EXPECT_EQ(picker->highlightedIcon(), std::nullopt);
    EXPECT_EQ(picker->checkedColorCell(), std::nullopt) << "not even No color: a name is set";
    // An unknown colour name has no tint to give, so the symbols keep the secondary colour.
    EXPECT_EQ(picker->symbolColor(), Theme::textLevel(Theme::TextLevel::secondary));
    // Reset All depends on entries being stored, not on the picker knowing them, so unknown values
    // can still be removed.
    EXPECT_TRUE(picker->resetButton()->isVisibleTo(picker));
    click(picker->colorCell(QString("green")));
    EXPECT_EQ(storedColor(odd), QString("green"));

    // A choice made after the sidebar has gone is dropped (the picker is kept alive past its view here).
    std::unique_ptr<IconPickerView> orphan(picker);
    // Taken out of its parent so that destroying the view does not delete it too, which would
    // leave the unique_ptr deleting it a second time. The flags are passed again because setParent
    // would otherwise reset them.
    orphan->setParent(nullptr, orphan->windowFlags());
    view.reset();
    coordinator.reset();
    click(orphan->iconCell("heart"));
    // The heart was clicked with no coordinator left to store it, so the old value is still there.
    EXPECT_EQ(storedIcon(odd), QString("no.such.symbol"));
}

TEST_F(IconPickerTest, ScreenshotsWithAColourAndAnIconChosen) {
    const FilePath vault = addVault("vault", {{"Projects/Plan.md", "p\n"}});
    const QString projects = vault.path() + "/Projects";
    workspace->decorations().setFolderIcon("lightbulb", projects);
    workspace->decorations().setFolderColor("purple", projects);
    showOutlineWithActions();
    for (bool dark : {false, true}) {
        // The appearance is set before opening, so each picker is built and drawn wholly in its
        // own theme.
        Theme::setDark(dark);
        IconPickerView* picker = openPicker("node:" + projects);
        ASSERT_TRUE(picker);
        const QImage shot = picker->grab().toImage();
        ASSERT_TRUE(shot.save(QStringLiteral(OMBREL_NAVIGATION_ARTIFACT_DIR) +
                              (dark ? "/icon-picker-dark.png" : "/icon-picker-light.png")));
        // The image is measured in device pixels, so this also relies on a scale of 1, as do the
        // pixel positions read below.
        EXPECT_EQ(shot.width(), IconPickerView::kWidth);
        // The selected cell's faint square and the purple symbols are there.
        QAbstractButton* cell = picker->iconCell("lightbulb");
        const QPoint corner = cell->mapTo(picker, QPoint(3, 3));
        // Compares a point 3 pixels inside the cell's corner with one 3 pixels outside it; without
        // the selection square both would show the same background.
        EXPECT_NE(shot.pixelColor(corner), shot.pixelColor(cell->mapTo(picker, QPoint(-3, -3))));
        const QColor purple = *Theme::folderTintColor("purple");
        // Thin strokes are antialiased: some pixel of the filled "hammer" comes close to the tint.
        QAbstractButton* hammer = picker->iconCell("hammer");
        const QRect inner(hammer->mapTo(picker, QPoint(0, 0)), hammer->size());
        // Starts at the largest difference a channel can have. A pixel's distance is its worst
        // channel: one that is off by 5, 12 and 3 counts as 12 and just passes.
        int closest = 255;
        // QRect's bottom() and right() are the last pixels inside, so both loops include them.
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                closest = std::min(closest, std::max({std::abs(pixel.red() - purple.red()),
                                                      std::abs(pixel.green() - purple.green()),
                                                      std::abs(pixel.blue() - purple.blue())}));
            }
        }
        EXPECT_LE(closest, 12);
        picker->close();
    }
    // The theme is shared by the whole process, so light is restored for the tests that run
    // afterwards.
    Theme::setDark(false);
}

}  // namespace
}  // namespace ombrel::test
