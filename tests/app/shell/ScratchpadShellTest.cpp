// The shell's part in scratchpads and global shortcuts: the tray menu, hiding to the tray, the no-tray rule,
// commands handed over by later launches, and the chords the shortcuts may not take.
#include "app/platform/LocalSocketSingleInstance.h"
#include "app/settings/ScratchpadContentView.h"
#include "app/settings/ScratchpadMenuBar.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/EventTurns.h"

#include <QTest>

namespace ombrel::test {
namespace {

// Holds scratchpad windows through QPointer, which becomes null when its widget is deleted, so a
// test can keep asking about a window after it has closed.
class ScratchpadShellTest : public ShellTest {
protected:
    QList<QPointer<QWidget>> openScratchpads(int count) {
        QList<QPointer<QWidget>> windows;
        for (int i = 0; i < count; ++i) windows << scratchpads->window(scratchpads->newScratchpad());
        return windows;
    }
    // Deleted and merely hidden windows both count as gone. The null test must come first, since
    // isVisible() cannot be called on a deleted window. An empty list gives true.
    static bool allGone(const QList<QPointer<QWidget>>& windows) {
        return std::all_of(windows.begin(), windows.end(), [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
    }
};

TEST_F(ScratchpadShellTest, CtrlQWithATrayClosesEveryScratchpadAndStaysResident) {
    launch(/*tray=*/true);
    MainWindow* window = shownMainWindow();
    const QList<QPointer<QWidget>> pads = openScratchpads(3);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // The list of scratchpads and their windows are waited for separately, as one can empty before
    // the other has gone.
    ASSERT_TRUE(waitUntil([&] { return scratchpads->scratchpads().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return allGone(pads); }));
    EXPECT_FALSE(delegate->mainWindow());
    // A quit decided by the delayed check would come after the windows have closed, so a 0 read
    // before that delay has passed would prove nothing.
    ASSERT_TRUE(waitForTimersDueWithin(delegate->timings().activationCheckDelayMs));  // the activation check ran
    EXPECT_EQ(quits, 0);
}

TEST_F(ScratchpadShellTest, WithoutATrayAnOpenScratchpadKeepsTheAppRunning) {
    launch(/*tray=*/false);
    MainWindow* window = shownMainWindow();
    const QList<QPointer<QWidget>> pads = openScratchpads(1);
    window->close();
    ASSERT_TRUE(waitUntil([this] { return !delegate->mainWindow(); }));
    // The same delay is allowed for here, so that the 0 below means the open scratchpad held the
    // app and not that the decision was still to come.
    ASSERT_TRUE(waitForTimersDueWithin(delegate->timings().activationCheckDelayMs));
    EXPECT_EQ(quits, 0);
    ASSERT_FALSE(pads.front().isNull());
    EXPECT_TRUE(pads.front()->isVisible());

    // With the main window already closed, this was the last window, and closing it brings the one
    // quit.
    pads.front()->close();
    EXPECT_TRUE(waitUntil([this] { return quits == 1; }));
}

TEST_F(ScratchpadShellTest, ScratchpadsDoNotStopAQuitThroughTheTray) {
    launch(/*tray=*/true, /*background=*/true);
    openScratchpads(2);
    // Stays null if no action has the text, and the ASSERT then ends the test before trigger() is
    // reached.
    QAction* quit = nullptr;
    for (QAction* action : tray->shownMenu->actions()) {
        if (action->text() == ScratchpadMenuBar::kQuit) quit = action;
    }
    ASSERT_TRUE(quit);
    quit->trigger();
    // Read with no wait: the quit goes through during trigger() while two scratchpads are open.
    EXPECT_EQ(quits, 1);
}

TEST_F(ScratchpadShellTest, TheTrayMenuReachesTheWorkspaceAndItsIconStillShowsTheWindow) {
    launch(/*tray=*/true, /*background=*/true);
    ASSERT_EQ(tray->shownMenu, delegate->trayMenu());
    QAction* newDocument = nullptr;
    for (QAction* action : tray->shownMenu->actions()) {
        if (action->text() == ScratchpadMenuBar::kNewDocument) newDocument = action;
    }
    ASSERT_TRUE(newDocument);
    newDocument->trigger();
    EXPECT_TRUE(tabTitles().isEmpty());  // not during the click
    // The document is made in a later event turn, so the click returns first and the tab is waited
    // for.
    ASSERT_TRUE(waitUntil([this] { return tabTitles().size() == 1; }));
    EXPECT_TRUE(shownMainWindow());
}

TEST_F(ScratchpadShellTest, ALaterLaunchWithACommandRunsItsHandler) {
    launch(/*tray=*/true, /*background=*/true);
    const std::unique_ptr<LocalSocketSingleInstance> primary = listenAsPrimary();
    // Stands in for a later launch. It uses the same socket path, so it cannot become primary
    // while the first instance listens, and its commands travel over the socket to that one.
    LocalSocketSingleInstance second(socketPath());
    EXPECT_FALSE(second.becomePrimary());
    ASSERT_TRUE(second.sendToPrimary({{}, "newScratchpad"}));
    ASSERT_TRUE(waitUntil([this] { return scratchpads->scratchpads().size() == 1; }));
    // This fixture builds no Ask manager, so "askOmbrel" has no handler here: nothing happens, nothing opens.
    int received = 0;
    // An unhandled command leaves no trace to wait for, so its arrival is counted instead.
    // Connecting after the first command was handled means that only "askOmbrel" is counted.
    // Without this wait and the draining of posted events, the checks below could pass simply
    // because the request had not come yet.
    QObject::connect(primary.get(), &SingleInstance::requestReceived, primary.get(), [&received] { ++received; });
    ASSERT_TRUE(second.sendToPrimary({{}, "askOmbrel"}));
    ASSERT_TRUE(waitUntil([&] { return received == 1; }));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(scratchpads->scratchpads().size(), 1);
    EXPECT_FALSE(delegate->mainWindow());
}

TEST_F(ScratchpadShellTest, TheAppsOwnChordsCannotBecomeGlobalShortcuts) {
    launch();
    // Chords count as the app's own whether the key router or a menu uses them. The two false rows
    // reuse N and E with Ctrl+Alt, which shows that the modifiers are compared along with the key.
    const struct {
        QKeyCombination chord;
        bool ours;
    } cases[] = {
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A), true},  // the key router's
        {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_E), true},  // "Document Commands..."
        {QKeyCombination(Qt::ControlModifier, Qt::Key_N), true},                       // "New"
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N), false},
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_E), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delegate->isAppChord(c.chord), c.ours) << QKeySequence(c.chord).toString().toStdString();
    }
    QString note;
    // Goes through setBinding() as well as the query above: the chord is refused, and the reason
    // comes back through the note pointer.
    EXPECT_EQ(shortcuts->setBinding(GlobalShortcuts::kNewScratchpad, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &note),
              GlobalShortcuts::SetResult::refused);
    EXPECT_EQ(note, "Ctrl+Shift+E is already a shortcut in Ombrel.");
}

}  // namespace
}  // namespace ombrel::test
