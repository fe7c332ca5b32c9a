#include "app/platform/Preferences.h"
#include "app/shell/AppBus.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/shell/Theme.h"
#include "app/shell/WindowClassification.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDialogButtonBox>
#include <QDir>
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
    EXPECT_FALSE(split->splitter()->childrenCollapsible());

    split->setSidebarVisible(true, false);
    split->toggleAgentPanel();
    ASSERT_TRUE(waitUntil([&] { return split->agentPanel()->isVisible() && split->agentPanel()->minimumWidth() == 320; }));
    // Dragging the dividers as far as they go leaves every pane within its limits.
    for (int position : {0, 10000}) {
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
        workspace->setSidebarVisible(c.sidebarVisible);
        if (c.agentCollapsed) preferences->setText(ParvaneSplitViewController::kAgentPanelCollapsedKey, *c.agentCollapsed);
        else preferences->remove(ParvaneSplitViewController::kAgentPanelCollapsedKey);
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
    EXPECT_TRUE(preferences->contains(ParvaneSplitViewController::kAgentPanelCollapsedKey));
    EXPECT_FALSE(preferences->boolValue(ParvaneSplitViewController::kAgentPanelCollapsedKey));
    ASSERT_TRUE(waitUntil([&] { return split->agentPanel()->isVisible(); }));
    // Showing the same window again does not fall back to the state read when it was made.
    delegate->mainWindow()->hide();
    delegate->mainWindow()->show();
    EXPECT_TRUE(split->agentPanel()->isVisible());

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
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Theme::color(Theme::Color::themeBackground, true));
    preferences->setText("themePreference", "system");
    EXPECT_FALSE(Theme::isDark());
    colorScheme->set(true);
    EXPECT_TRUE(Theme::isDark());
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
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(WindowClassification::isDocumentWindow(sheet));
    QMetaObject::invokeMethod(sheet->findChild<QDialogButtonBox*>(), "accepted");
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
    emit AppBus::instance().filterByTag("ideas");
    ASSERT_TRUE(quickSwitcher->isVisible());
    EXPECT_EQ(quickSwitcher->panel()->property("query").toString(), "#ideas");
    EXPECT_EQ(quickSwitcher->panel()->property("exactTag").toString(), "ideas");
}

TEST_F(MainWindowTest, ScreenshotOfTheMainWindow) {
    const FilePath note = writeNote("Plan.md", "# Plan\n\n- [ ] write the shell\n- [ ] land the editor\n");
    ASSERT_TRUE(workspace->addLocation(FilePath::fromPath(notesFolder)));
    workspace->setSidebarVisible(true);
    ASSERT_TRUE(workspace->openFileInNewTab(note));
    launch();
    MainWindow* window = shownMainWindow();
    ASSERT_TRUE(window);
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(960, 900));
    const QString path = QStringLiteral(OMBREL_SHELL_ARTIFACT_DIR) + "/main-window.png";
    ASSERT_TRUE(shot.save(path));
    EXPECT_TRUE(QFile::exists(path));
}

}  // namespace
}  // namespace ombrel::test
