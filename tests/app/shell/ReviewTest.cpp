/*
 * Drives the shell's close and quit paths with simulated keys and scripted save answers, then
 * checks which tabs, windows and quits result. A test launches through start(), makes tabs, fills
 * prompter->answers before the action that will ask, and afterwards reads prompter->asked,
 * tabTitles() and quits. With a tray, Ctrl+Q closes the windows and quits stays 0; without one, or
 * through quitAfterReview(), quits reaches 1. Windows may vanish after the call that closes them
 * has returned, so such checks poll with waitUntil. The last two tests cover the app-wide
 * shortcuts and their silence under a modal dialog.
 */
#include "app/shell/ParvaneSplitViewController.h"
#include "app/ui/AppBus.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/ModalDriver.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

class ReviewTest : public ShellTest {
protected:
    MainWindow* start(bool withTray = true) {
        launch(withTray);
        return shownMainWindow();
    }
    // Sends the key to the main window itself, not to a focused child. The window is looked up on
    // each call because an earlier key may have closed it; if it is gone, the failure is recorded
    // and nothing is sent.
    void press(int key, Qt::KeyboardModifiers modifiers) {
        QWidget* target = delegate->mainWindow() ? static_cast<QWidget*>(delegate->mainWindow()) : nullptr;
        if (!target) {
            ADD_FAILURE() << "no window to type in";
            return;
        }
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    // An untitled tab with text the user has not saved.
    void dirtyUntitled() {
        // A failed ASSERT returns from this helper only; the calling test carries on without the
        // draft.
        ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
        editor->type("draft");
        QApplication::processEvents();  // the workspace's queued bring-to-front
    }
};

TEST_F(ReviewTest, CtrlQWithATrayClosesTheWindowsAndStaysResident) {
    start();
    // The switcher is opened first so that Ctrl+Q has a second window to clear besides the main
    // one.
    quickSwitcher->show(QString(), std::nullopt);
    press(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow() && !quickSwitcher->isVisible(); }));
    EXPECT_FALSE(delegate->hasVisibleDocumentWindow());
    // Lets events that are already queued run, so a quit posted while the windows closed is
    // counted before the check for 0.
    QTest::qWait(0);
    EXPECT_EQ(quits, 0);
}

TEST_F(ReviewTest, CtrlQAsksAboutUnsavedTabsAndCancelKeepsEverything) {
    start();
    dirtyUntitled();
    // Answers go in before the key, because the review asks during the press: asked already holds
    // its one entry on the line after it.
    prompter->answers = {SaveChoice::cancel};
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(prompter->asked.size(), 1);
    EXPECT_TRUE(delegate->mainWindow());
    EXPECT_EQ(tabTitles(), QStringList({"Untitled"}));

    prompter->answers = {SaveChoice::dontSave};
    press(Qt::Key_Q, Qt::ControlModifier);
    // The tab list is empty as soon as the press returns, while the window's own end has to be
    // waited for.
    EXPECT_TRUE(tabTitles().isEmpty());
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
}

// Don't Save on one tab and Cancel on the next: Cancel leaves every tab as it was, the first one's text too.
TEST_F(ReviewTest, CancelAfterDontSaveKeepsEveryTab) {
    start();
    for (const QString& text : {QStringLiteral("first draft"), QStringLiteral("second draft")}) {
        ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
        editor->type(text);
    }
    QApplication::processEvents();  // the workspace's queued bring-to-front
    // Answers are used in the order of the questions, so Don't Save is given first and Cancel
    // second. The two entries in asked prove that the review had gone past the first tab before it
    // was cancelled.
    prompter->answers = {SaveChoice::dontSave, SaveChoice::cancel};
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(prompter->asked.size(), 2);
    EXPECT_TRUE(delegate->mainWindow());
    // An ASSERT, because the two lines below need both tabs to exist.
    ASSERT_EQ(tabTitles(), QStringList({"Untitled", "Untitled 2"}));
    EXPECT_EQ(tab(0).text, "first draft");
    EXPECT_EQ(tab(1).text, "second draft");
}

TEST_F(ReviewTest, WithoutATrayCtrlQAndClosingTheLastWindowReallyQuit) {
    start(/*tray=*/false);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));

    // The second half needs a fresh launch and a fresh count: with the 1 from Ctrl+Q still in
    // quits, the last wait would pass at once.
    delegate.reset();
    quits = 0;
    start(/*tray=*/false);
    dirtyUntitled();
    prompter->answers = {SaveChoice::cancel};
    // Cancel makes the window refuse the close, so mainWindow() is still there to be read on the
    // next line.
    delegate->mainWindow()->close();
    EXPECT_TRUE(delegate->mainWindow()->isVisible());
    prompter->answers = {SaveChoice::dontSave};
    delegate->mainWindow()->close();
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));
}

TEST_F(ReviewTest, TheTrayQuitRunsTheTerminationReview) {
    start();
    dirtyUntitled();
    prompter->answers = {SaveChoice::cancel};
    // The result is read with no wait, so the review and the quit request both finish inside this
    // call: 0 after Cancel, 1 after Don't Save.
    delegate->quitAfterReview();
    EXPECT_EQ(quits, 0);
    prompter->answers = {SaveChoice::dontSave};
    delegate->quitAfterReview();
    EXPECT_EQ(quits, 1);
    // Don't Save at a real quit leaves the document as it was.
    EXPECT_EQ(tabTitles(), QStringList({"Untitled"}));
}

TEST_F(ReviewTest, CtrlWClosesTheActiveTabElseTheWindow) {
    MainWindow* window = start();
    // Qt matches a menu's window-level shortcut only while that window is active. Activation is
    // requested here and confirmed before the last press.
    window->activateWindow();
    const FilePath plan = writeNote("Plan.md", "# Plan\n");
    ASSERT_TRUE(workspace->documentTabs().openFileInNewTab(plan));
    // Opened last, so it is the active tab: the first Ctrl+W takes it and leaves Plan.md, the
    // second takes Plan.md, the third finds no tab. Nothing was typed in it, so no answer is
    // queued.
    ASSERT_TRUE(workspace->documentTabs().newUntitledDocument());
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(tabTitles(), QStringList({"Plan.md"}));
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(tabTitles().isEmpty());
    EXPECT_TRUE(delegate->mainWindow());
    // With no tab the key reaches the menu, whose Close Window closes the window through its review.
    ASSERT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }));
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
}

TEST_F(ReviewTest, AppShortcutsActBeforeWidgetsAndMenus) {
    MainWindow* window = start();
    ParvaneSplitViewController* split = delegate->splitViewController();

    press(Qt::Key_T, Qt::ControlModifier);
    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tabTitles(), QStringList({"Untitled", "Untitled 2"}));
    auto* text = window->findChild<QPlainTextEdit*>();  // the editor exists once a document is open
    ASSERT_TRUE(text);
    // Sent to the editor to show that the chord wins over the focused kind of widget. From index 1
    // of two tabs, next wraps to 0, and previous then wraps back to 1. One press names the shifted
    // brace and the other the plain bracket, so both forms of key code are covered.
    QTest::keyClick(text, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(workspace->documentTabs().activeDocumentIndex(), 0);  // wrapped from the last tab
    QTest::keyClick(text, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(workspace->documentTabs().activeDocumentIndex(), 1);

    // Comparing with the earlier state makes the test hold whichever way the sidebar starts. The
    // preference stores visibility, the opposite of collapsed: starting from collapsed == false,
    // the press gives collapsed == true and sidebarVisible == false, which equals the old
    // collapsed value.
    const bool sidebarWasCollapsed = split->isSidebarCollapsed();
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(split->isSidebarCollapsed(), !sidebarWasCollapsed);
    EXPECT_EQ(preferences->boolValue("sidebarVisible"), sidebarWasCollapsed);

    press(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::preview);
    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(workspace->documentTabs().currentViewMode(), ViewMode::edit);

    // A spy records only what is emitted after it is built, so both come before the presses.
    QSignalSpy jumps(&bus, &AppBus::jumpToLine);
    QSignalSpy outlines(&bus, &AppBus::toggleOutline);
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(jumps.size(), 1);
    EXPECT_EQ(outlines.size(), 1);

    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(split->isAgentPanelCollapsed());
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(quickSwitcher->isVisible());
    press(Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(quickSwitcher->isVisible());

    // A further modifier lets the key through to the editor.
    QTest::keyClick(text, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    // Ctrl+Alt+T taken for Ctrl+T would have made a third document.
    EXPECT_EQ(workspace->documentTabs().openDocuments().size(), 2);
}

TEST_F(ReviewTest, NoShortcutActsWhileAModalDialogIsOpen) {
    MainWindow* window = start();
    dirtyUntitled();
    QDialog modal(window);
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    // The keys go to the dialog. Had Ctrl+Q acted, the unsaved draft would have put an entry in
    // asked; had Ctrl+T acted, there would be an "Untitled 2".
    QTest::keyClick(&modal, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(&modal, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(prompter->asked.isEmpty());
    EXPECT_EQ(tabTitles(), QStringList({"Untitled"}));
    EXPECT_TRUE(delegate->mainWindow());
}

}  // namespace
}  // namespace ombrel::test
