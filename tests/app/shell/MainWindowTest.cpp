/*
 * Checks the main window as the user sees it: size, panes, theme, onboarding sheet, tag search,
 * layout and fonts. Settings and documents that should shape the window are put in place before
 * launch(), since the window reads them while it is made; later changes go through the delegate,
 * the preferences or the bus. To show that something was stored, a test lets the window go, waits
 * until the delegate has none, and has a new one made. Waits stand wherever a pane, sheet or list
 * needs turns of the event loop to settle.
 */
#include "app/platform/Preferences.h"
#include "app/settings/SettingsWidgets.h"
#include "app/shell/CommandMenus.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/DocumentToolbar.h"
#include "app/shell/EmptyDocumentView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/shell/StatusBar.h"
#include "app/shell/TabBar.h"
#include "app/ui/AppBus.h"
#include "app/ui/ParvaneToolbarButtonStyle.h"
#include "app/ui/Theme.h"
#include "app/ui/WindowClassification.h"
#include "tests/app/shell/ShellFixture.h"

#include <QPushButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>

namespace ombrel::test {
namespace {

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, FirstWindowIs960By900AndLaterOnesReopenWithTheSavedFrame) {
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), "ParvaneMainWindow");
    EXPECT_EQ(window->size(), QSize(960, 900));
    EXPECT_EQ(window->minimumSize(), QSize(600, 400));
    window->resize(1100, 700);
    window->close();  // with a tray the app stays
    // The window goes some turns after close(). Asking for it sooner could find the old one, and
    // the saved size would go untested.
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    EXPECT_EQ(quits, 0);

    delegate->bringMainWindowToFront();
    ASSERT_TRUE(shownMainWindow());
    EXPECT_EQ(delegate->mainWindow()->size(), QSize(1100, 700));
}

TEST_F(MainWindowTest, PanesKeepTheirWidthLimits) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    ParvaneSplitViewController* split = delegate->splitViewController();
    EXPECT_EQ(split->sidebar()->minimumWidth(), 180);
    EXPECT_EQ(split->sidebar()->maximumWidth(), 300);
    EXPECT_EQ(split->documentPane()->minimumWidth(), 400);
    EXPECT_EQ(split->agentPanel()->minimumWidth(), 320);
    EXPECT_EQ(split->agentPanel()->maximumWidth(), 480);
    // With collapsible children QSplitter lets a drag shrink a pane to nothing in spite of its
    // minimum width.
    EXPECT_FALSE(split->splitter()->childrenCollapsible());

    split->setSidebarVisible(true, false);
    split->toggleAgentPanel();
    // Waits for the minimum of 320 as well as for visibility, because the limits below hold only
    // once the opened panel has its final minimum.
    ASSERT_TRUE(waitUntil([&] { return split->agentPanel()->isVisible() && split->agentPanel()->minimumWidth() == 320; }));
    // Dragging the dividers as far as they go leaves every pane within its limits.
    for (int position : {0, 10000}) {
        // The first round asks for 0, 10000 and 0, the second for 10000, 0 and 10000. QSplitter
        // scales such requests to its real width and keeps to the minimum and maximum of the
        // panes, so both extremes must end within the limits.
        split->splitter()->setSizes({position, 10000 - position, position});
        QApplication::processEvents();
        const QList<int> sizes = split->splitter()->sizes();
        EXPECT_GE(sizes[0], 180);
        EXPECT_LE(sizes[0], 300);
        EXPECT_GE(sizes[1], 400);
        EXPECT_GE(sizes[2], 320);
        EXPECT_LE(sizes[2], 480);
    }
}

TEST_F(MainWindowTest, InitialCollapseComesFromTheStoredSettings) {
    // A workspace with nothing in it shows its welcome screen in the sidebar whatever was stored.
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
    // The agent setting stores "collapsed", so "false" shows the panel and "true" hides it. A
    // missing value and one that is no boolean, such as "maybe", both leave it hidden.
    struct Case {
        bool sidebarVisible;
        std::optional<QString> agentCollapsed;
        bool sidebarShown, agentShown;
    } cases[] = {
        {false, std::nullopt, false, false},
        {true, "false", true, true},
        {true, "true", true, false},
        {false, "maybe", false, false},
    };
    for (const Case& c : cases) {
        workspace->locationList().setSidebarVisible(c.sidebarVisible);
        if (c.agentCollapsed) preferences->setText(ParvaneSplitViewController::kAgentPanelCollapsedKey, *c.agentCollapsed);
        else preferences->remove(ParvaneSplitViewController::kAgentPanelCollapsedKey);
        // The old window goes first, because the panes take their initial state from the settings
        // while a window is being made.
        delegate.reset();
        launch();
        ASSERT_TRUE(shownMainWindow());
        ParvaneSplitViewController* split = delegate->splitViewController();
        EXPECT_EQ(split->sidebar()->isVisible(), c.sidebarShown) << c.agentCollapsed.value_or("none").toStdString();
        EXPECT_EQ(split->agentPanel()->isVisible(), c.agentShown) << c.agentCollapsed.value_or("none").toStdString();
    }
}

TEST_F(MainWindowTest, TogglingTheAgentPanelIsStoredAndAppliedOnce) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    ParvaneSplitViewController* split = delegate->splitViewController();
    ASSERT_TRUE(split->isAgentPanelCollapsed());
    split->toggleAgentPanel();
    // Checked before the value, since a key that was never written could also read as false.
    EXPECT_TRUE(preferences->contains(ParvaneSplitViewController::kAgentPanelCollapsedKey));
    EXPECT_FALSE(preferences->boolValue(ParvaneSplitViewController::kAgentPanelCollapsedKey));
    ASSERT_TRUE(waitUntil([&] { return split->agentPanel()->isVisible(); }));
    // Showing the same window again does not fall back to the state read when it was made.
    delegate->mainWindow()->hide();
    // Hiding and showing keeps the same window, so the open panel must survive although the window
    // was made with it collapsed.
    delegate->mainWindow()->show();
    EXPECT_TRUE(split->agentPanel()->isVisible());

    // Leads to the window being dropped, so that showMainWindow() below has to make another and
    // read the panel's state from the store.
    delegate->runQuitShortcutReview();
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    delegate->showMainWindow();
    EXPECT_FALSE(delegate->splitViewController()->isAgentPanelCollapsed());
}

TEST_F(MainWindowTest, ThemePreferenceForcesTheAppearanceAndSystemFollowsTheDesktop) {
    preferences->setText("themePreference", "dark");
    launch();
    ASSERT_TRUE(shownMainWindow());
    EXPECT_TRUE(Theme::isDark());
    // The application palette must change along with the flag, as widgets take their colours from
    // there.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Theme::color(Theme::Color::themeBackground, true));
    preferences->setText("themePreference", "system");
    EXPECT_FALSE(Theme::isDark());
    // The desktop turns dark while the app is running, and "system" has to follow without a new
    // launch.
    colorScheme->set(true);
    EXPECT_TRUE(Theme::isDark());
    // The desktop is still dark here, so a light result shows that the preference overrides it.
    preferences->setText("themePreference", "light");
    EXPECT_FALSE(Theme::isDark());
}

TEST_F(MainWindowTest, OnboardingSheetOpensUntilItIsCompleted) {
    preferences->remove("ombrel.hasCompletedOnboarding.v1");
    launch();
    ASSERT_TRUE(shownMainWindow());
    ASSERT_TRUE(waitUntil([this] { return delegate->onboardingSheet() && delegate->onboardingSheet()->isVisible(); }));
    QWidget* sheet = delegate->onboardingSheet();
    EXPECT_EQ(sheet->size(), QSize(580, 520));
    EXPECT_EQ(sheet->parentWidget(), delegate->mainWindow());
    // Window modal blocks input to the parent window and leaves other windows of the app usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The sheet is a window of its own, so code that looks for document windows must not take it
    // for one.
    EXPECT_FALSE(WindowClassification::isDocumentWindow(sheet));
    // Through the four steps to "Open Ombrel"; on the folder step "Next" would ask for a folder, so the user goes on
    // without one.
    for (int step = 0; step < 4; ++step) {
        // Choosing the card moves the sheet on by itself, so this step must not press the main
        // button as well. The four steps come to three presses and one card, and the last press
        // completes the onboarding.
        if (step == 1) {
            for (OptionCard* card : sheet->findChildren<OptionCard*>()) {
                if (card->title() == "I'll do this later") card->click();
            }
            continue;
        }
        sheet->findChild<QPushButton*>("mainButton")->click();
    }
    EXPECT_TRUE(preferences->boolValue("ombrel.hasCompletedOnboarding.v1"));
    ASSERT_TRUE(waitUntil([this] { return !delegate->onboardingSheet(); }));

    delegate->runQuitShortcutReview();
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    delegate->showMainWindow();
    // A timer of the same delay started after the window's fires after the sheet's would have.
    bool sheetDue = false;
    QTimer::singleShot(delegate->timings().onboardingDelayMs, [&] { sheetDue = true; });
    ASSERT_TRUE(waitUntil([&] { return sheetDue; }));
    EXPECT_FALSE(delegate->onboardingSheet());
}

TEST_F(MainWindowTest, ATagFromThePreviewOpensTheQuickSwitcherInExactMode) {
    launch();
    ASSERT_TRUE(shownMainWindow());
    emit bus.filterByTag("ideas");
    ASSERT_TRUE(quickSwitcher->isVisible());
    // Exactly one request, which also makes the index below valid.
    ASSERT_EQ(quickSwitcher->shown.size(), 1u);
    // The query gets a leading "#" for the search field, while exactTag carries the bare name and
    // restricts the match to that tag.
    EXPECT_EQ(quickSwitcher->shown[0].query, "#ideas");
    EXPECT_EQ(quickSwitcher->shown[0].exactTag, std::optional<QString>("ideas"));
}

TEST_F(MainWindowTest, ScreenshotOfTheMainWindow) {
    const FilePath note = writeNote("Plan.md", "# Plan\n\n- [ ] write the shell\n- [ ] land the editor\n");
    // Folder, sidebar and note are set up before launch() so that the window comes up with them
    // already in place.
    ASSERT_TRUE(workspace->locationList().addLocation(FilePath::fromPath(notesFolder)));
    workspace->locationList().setSidebarVisible(true);
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(note));
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    auto* outline = window->findChild<FlatSectionOutlineView*>();
    ASSERT_TRUE(outline);
    auto* model = outline->model();
    // The outline fills in over several turns. The location is the first child of the first
    // top-level row; it must hold its one note and be expanded, or the picture would show an
    // unfinished list.
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex location = model->index(0, 0, model->index(0, 0));
        return location.isValid() && model->rowCount(location) == 1 && outline->isExpanded(location);
    }));
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    // The image is in device pixels: at a ratio of 2 it measures 1920 by 1800, which divided by 2
    // gives 960 by 900.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(960, 900));
    const QString path = QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/main-window.png";
    ASSERT_TRUE(shot.save(path));
    EXPECT_TRUE(QFile::exists(path));

    // With the panels of the subsystems still to come open: each says so, and the bottom bar keeps its room.
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("Ideas.md", "# Ideas\n")));
    emit bus.toggleOutline();
    emit bus.toggleBacklinks();
    delegate->splitViewController()->toggleAgentPanel();
    auto* area = window->findChild<DocumentArea*>();
    ASSERT_TRUE(area);
    area->showFind();
    QWidget* agent = delegate->splitViewController()->agentPanel();
    // The minimum alone is not enough, because the layout may need another turn before the panel
    // really has that width.
    ASSERT_TRUE(waitUntil([&] { return agent->minimumWidth() == 320 && agent->width() >= 320; }));
    // Too narrow for all of them, the window grows rather than squeeze a pane.
    ASSERT_TRUE(waitUntil([&] { return window->width() >= window->minimumSizeHint().width(); }));
    EXPECT_GE(area->width(), area->minimumSizeHint().width());
    auto* toolbar = area->findChild<DocumentToolbar*>();
    ASSERT_TRUE(toolbar);
    for (QWidget* part : std::initializer_list<QWidget*>{toolbar->modeControl(), toolbar->statusLine(),
                                                         toolbar->findButton()}) {
        // A control pushed partly out of the toolbar fails here with its class name.
        EXPECT_TRUE(toolbar->rect().contains(part->geometry())) << part->metaObject()->className();
    }
    // QRect::right() is the last pixel inside, so parts that touch still pass: a control ending at
    // 99 beside a line starting at 100.
    EXPECT_LE(toolbar->modeControl()->geometry().right(), toolbar->statusLine()->geometry().left());
    EXPECT_TRUE(window->grab().save(QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/main-window-stand-ins.png"));
}

TEST_F(MainWindowTest, FontsAreSetInLogicalPixels) {
    const FilePath first = writeNote("a.md", "one two\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(first));
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(writeNote("b.md", "three\n")));
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    auto* area = window->findChild<DocumentArea*>();
    ASSERT_TRUE(area);
    const QList<TabItem*> tabs = window->findChildren<TabItem*>();
    ASSERT_EQ(tabs.size(), 2);
    // pixelSize() returns -1 for a font set in points, so these checks fail if the unit changes
    // and not just the number.
    EXPECT_EQ(tabs.first()->findChild<QLabel*>()->font().pixelSize(), 12);
    EXPECT_EQ(area->findChild<StatusBar*>()->font().pixelSize(), 11);
    auto* editor = area->editor()->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->font().pixelSize(), 16);
    // "Increase Font Size" reaches the open editor at once.
    FontSizeCommands::increase(*preferences);
    EXPECT_EQ(editor->font().pixelSize(), 17);

    // Closes the documents one after another until none is active, which brings up the empty view.
    while (const std::optional<QUuid> active = workspace->documentTabs().activeDocumentID())
        ASSERT_TRUE(workspace->documentTabs().closeDocument(*active));
    auto* empty = window->findChild<EmptyDocumentView*>();
    ASSERT_TRUE(empty && empty->isVisible());
    // Sizes are keyed by the label's text. A label that is missing or reworded yields 0 and fails
    // the comparison.
    QMap<QString, int> sizes;
    for (const QLabel* label : empty->findChildren<QLabel*>()) sizes.insert(label->text(), label->font().pixelSize());
    EXPECT_EQ(sizes.value("No File Open"), 20);
    EXPECT_EQ(sizes.value("Create a new document or open an existing file"), 13);
}

}  // namespace
}  // namespace ombrel::test
