/*
 * Drives the shell's delegate with paths the way a desktop or a second launch hands them over, and
 * checks what ends up in the sidebar's locations, the tabs and the main window. Each test starts
 * from a background launch that has no main window, so a window found later was brought up by the
 * call under test. Most tests call the delegate directly; the last sends its paths through a local
 * socket and so has to wait for them to arrive.
 */
#include "app/platform/LocalSocketSingleInstance.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "tests/app/shell/ShellFixture.h"

#include <QSignalSpy>

namespace ombrel::test {
namespace {

class OpenedPathsTest : public ShellTest {
protected:
    OpenedPathsTest() { launchWithoutWindow(); }
    void launchWithoutWindow() { launch(/*tray=*/true, /*background=*/true); }
    QStringList locationNames() const {
        QStringList names;
        for (const BookmarkedLocation& location : workspace->locationList().locations())
            names << location.url.fileName();
        return names;
    }
};

TEST_F(OpenedPathsTest, AKnownFolderAddsNothingButShowsTheSidebarAndTheWindow) {
    const FilePath folder = makeFolder("notes-a");
    ASSERT_TRUE(workspace->locationList().addLocation(folder));
    // The trailing slash spells the known folder differently, so a plain text comparison of paths
    // would list "notes-a" twice.
    delegate->handleOpenedURLs({folder.path() + "/"});
    EXPECT_EQ(locationNames(), QStringList({"notes-a"}));
    EXPECT_TRUE(workspace->locationList().isSidebarVisible());
    EXPECT_TRUE(preferences->boolValue("sidebarVisible"));
    ASSERT_TRUE(delegate->mainWindow());
    EXPECT_FALSE(delegate->splitViewController()->isSidebarCollapsed());
}

TEST_F(OpenedPathsTest, TwoFoldersAndANoteAreAddedInOrderAndTheNoteOpens) {
    const FilePath note = writeNote("Plan.md", "# Plan\n");
    // The note sits between the folders to show that it neither becomes a location nor disturbs
    // their order.
    delegate->handleOpenedURLs({makeFolder("first").path(), note.path(), makeFolder("second").path()});
    EXPECT_EQ(locationNames(), QStringList({"first", "second"}));
    EXPECT_EQ(tabTitles(), QStringList({"Plan.md"}));
    ASSERT_TRUE(delegate->mainWindow());
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
}

TEST_F(OpenedPathsTest, AnOpenNoteIsActivatedAndAMissingPathOnlyActivates) {
    const FilePath plan = writeNote("Plan.md", "# Plan\n");
    const FilePath ideas = writeNote("Ideas.md", "# Ideas\n");
    delegate->handleOpenedURLs({notesFolder + "/gone.md"});
    EXPECT_TRUE(tabTitles().isEmpty());
    EXPECT_FALSE(delegate->mainWindow());

    delegate->handleOpenedURLs({plan.path(), ideas.path()});
    // Opening Plan.md again must leave two tabs, not three, and make it the current one.
    delegate->handleOpenedURLs({plan.path()});
    EXPECT_EQ(tabTitles(), QStringList({"Plan.md", "Ideas.md"}));
    EXPECT_EQ(workspace->documentTabs().currentFileURL(), plan);
}

TEST_F(OpenedPathsTest, ReopenBringsTheWindowBackOnlyWhenNoneIsVisible) {
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    ASSERT_TRUE(delegate->mainWindow());
    // Kept to show that a second reopen, with the window already visible, does not replace it.
    MainWindow* first = delegate->mainWindow();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_EQ(delegate->mainWindow(), first);
    first->showMinimized();
    delegate->bringMainWindowToFront();
    EXPECT_FALSE(first->isMinimized());
}

TEST_F(OpenedPathsTest, ASecondLaunchHandsItsPathsToTheRunningApp) {
    // Held to the end of the test, since both later sends need a listening primary.
    const std::unique_ptr<LocalSocketSingleInstance> primary = listenAsPrimary();
    LocalSocketSingleInstance second(socketPath());
    EXPECT_FALSE(second.becomePrimary());
    const FilePath note = writeNote("Handed.md", "handed over\n");
    ASSERT_TRUE(second.sendToPrimary({{note.path()}}));
    ASSERT_TRUE(waitUntil([this] { return tabTitles() == QStringList({"Handed.md"}); }));
    ASSERT_TRUE(delegate->mainWindow());

    delegate->mainWindow()->close();
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    // A launch without paths still has to bring back the window closed above.
    ASSERT_TRUE(second.sendToPrimary({}));
    EXPECT_TRUE(waitUntil([this] { return delegate->mainWindow() != nullptr; }));
}

}  // namespace
}  // namespace ombrel::test
