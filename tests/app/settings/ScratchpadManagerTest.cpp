/*
 * Checks the life of a scratchpad from the global shortcut or `newScratchpad` through editing,
 * focusing and saving to closing. The tests drive the manager directly or send key presses to a
 * text view, then compare the manager's list, the real windows, the files on disk and the open
 * tabs. Several effects arrive on a later turn of the event loop, among them activation, widget
 * deletion and the close after a save, so those are awaited with `waitUntil`, while checks made
 * without waiting pin down what must already hold when a call returns. Save tests queue the
 * panel's answer in `savePanel->choices` before they start the save.
 */
#include "tests/app/settings/ScratchpadFixture.h"

#include "app/ui/WindowClassification.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

TEST_F(ScratchpadTest, TheShortcutOpensAFloatingScratchpadWindow) {
    fake->press(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N));
    EXPECT_TRUE(manager->scratchpads().isEmpty());  // the handler runs later, never inside the key event
    ASSERT_TRUE(waitUntil([this] { return manager->scratchpads().size() == 1; }));
    const Scratchpad& scratchpad = manager->scratchpads().front();
    EXPECT_EQ(scratchpad.text, "");
    EXPECT_EQ(scratchpad.title(), "Empty Scratchpad");
    ScratchpadContentView* window = windowOf(scratchpad.id);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    // With no parent widget, the window's lifetime and visibility are not tied to the main window.
    EXPECT_FALSE(window->parent());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowTitle(), "Scratchpad");
    EXPECT_EQ(window->size(), QSize(400, 360));
    EXPECT_EQ(window->minimumSize(), QSize(300, 200));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    // Not a document window: closing the main window does not count it.
    EXPECT_FALSE(WindowClassification::isDocumentWindow(window));
    // Activation is reported by the window system through events, so it cannot be checked straight
    // after showing.
    EXPECT_TRUE(waitUntil([window] { return QApplication::activeWindow() == window; }));
}

// Each new window goes 30 further left and 30 further down than the one before. On the 1440 wide
// screen that gives x = 1016, 986, 956 and y = 24, 54, 84.
TEST_F(ScratchpadTest, WindowsCascadeFromTheTopRightAndStartAgainOnceAllAreClosed) {
    const auto position = [this](const QUuid& id) { return windowOf(id)->pos(); };
    const QUuid first = manager->newScratchpad();
    const QUuid second = manager->newScratchpad();
    const QUuid third = manager->newScratchpad();
    EXPECT_EQ(position(first), QPoint(1016, 24));
    EXPECT_EQ(position(second), QPoint(986, 54));
    EXPECT_EQ(position(third), QPoint(956, 84));
    EXPECT_EQ(manager->nextCascadeOffset(), 3);

    windowOf(second)->close();
    EXPECT_EQ(manager->scratchpads().size(), 2);
    // The count is still 3 although two windows remain, so the position is 1016 - 3 * 30 = 926 and
    // 24 + 3 * 30 = 114.
    const QUuid fourth = manager->newScratchpad();
    EXPECT_EQ(position(fourth), QPoint(926, 114));  // closing one of several does not move the count back

    manager->closeAll();
    EXPECT_TRUE(manager->scratchpads().isEmpty());
    EXPECT_EQ(manager->nextCascadeOffset(), 0);
    EXPECT_EQ(position(manager->newScratchpad()), QPoint(1016, 24));

    // The screen's own origin counts, and without a screen the window keeps its place and the count stays.
    manager->closeAll();
    screen = QRect(1920, 30, 1280, 994);
    // The right edge is 1920 + 1280 = 3200; taking off the width of 400 and the margin of 24 gives
    // x = 2776. The top is the screen's 30 plus the margin of 24.
    EXPECT_EQ(position(manager->newScratchpad()), QPoint(1920 + 1280 - 424, 54));
    screen.reset();
    manager->newScratchpad();
    // The window on the second screen moved the count from 0 to 1, and the one opened without a
    // screen added nothing.
    EXPECT_EQ(manager->nextCascadeOffset(), 1);
}

TEST_F(ScratchpadTest, ClosingForgetsTheTextWithoutAQuestion) {
    // Attached before the scratchpad is made, so that the signal for adding it is counted too.
    QSignalSpy changed(manager.get(), &ScratchpadManager::scratchpadsChanged);
    const QUuid id = manager->newScratchpad();
    manager->setText(id, "Something worth keeping?\n");
    // Turns null when the widget is destroyed, which tells the deletion apart from the manager
    // forgetting the id. The manager forgets at once; the widget may go later.
    QPointer<ScratchpadContentView> window = windowOf(id);
    window->close();  // the prompter has no answer: any question would fail the test
    EXPECT_TRUE(prompter->asked.isEmpty());
    EXPECT_TRUE(manager->scratchpads().isEmpty());
    EXPECT_FALSE(manager->window(id));
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(changed.count(), 3);  // added, retitled, removed

    // Unknown ids read as empty, take no text and focus nothing.
    manager->setText(id, "late");
    EXPECT_EQ(manager->text(id), "");
    manager->focus(id);
    manager->save(id);
    EXPECT_TRUE(savePanel->proposedNames.isEmpty());
}

TEST_F(ScratchpadTest, CloseAllClosesEveryWindowAndFocusRaisesOne) {
    const QUuid a = manager->newScratchpad();
    const QUuid b = manager->newScratchpad();
    const QUuid c = manager->newScratchpad();
    QList<QPointer<ScratchpadContentView>> windows{windowOf(a), windowOf(b), windowOf(c)};
    // The window made last is `c`, so activating `a` needs a real change of focus.
    manager->focus(a);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == windows[0]; }));
    manager->closeAll();
    EXPECT_TRUE(manager->scratchpads().isEmpty());
    EXPECT_FALSE(manager->hasWindows());
    EXPECT_TRUE(waitUntil([&] { return std::all_of(windows.begin(), windows.end(), [](auto& w) { return w.isNull(); }); }));
}

// Slashes become dashes, so a title cannot name another folder, and leading spaces stay. The
// ending is added unless the title already has it in lower case: "notes.md" is left as it is,
// while "notes.MD" becomes "notes.MD.md".
TEST_F(ScratchpadTest, TheSuggestedFileName) {
    const struct {
        const char* title;
        const char* name;
    } cases[] = {{"Groceries", "Groceries.md"}, {"notes.md", "notes.md"}, {"notes.MD", "notes.MD.md"},
                 {"a/b", "a-b.md"},            {"../../etc/x", "..-..-etc-x.md"}, {"  two spaces", "  two spaces.md"}};
    for (const auto& c : cases) EXPECT_EQ(ScratchpadManager::suggestedFileName(c.title), c.name) << c.title;
}

// Adds the two steps the save tests share: a scratchpad that already has text, and the save chord
// sent to its text view as a key event. `keyClick` delivers the event before it returns, so the
// scripted panel has been asked and has answered by the time `pressSave` is done.
class ScratchpadSaveTest : public ScratchpadTest {
protected:
    QUuid padWith(const QString& text) {
        const QUuid id = manager->newScratchpad();
        manager->setText(id, text);
        return id;
    }
    void pressSave(const QUuid& id, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(textViewOf(id), Qt::Key_S, modifiers);
    }
};

TEST_F(ScratchpadSaveTest, ASavedScratchpadBecomesAnOpenNoteAndItsWindowCloses) {
    const QUuid id = padWith("Groceries\n- milk\n");
    const FilePath target = notePath("Groceries.md");
    // Must be queued before the key press, since the panel is run during it.
    savePanel->choices.push_back(target);
    // The text is taken when the save starts: what is typed while the panel is up stays in the scratchpad.
    savePanel->whileShowing = [&] { manager->setText(id, "changed while asking"); };
    pressSave(id);
    EXPECT_EQ(savePanel->proposedNames, QStringList({"Groceries.md"}));
    // Compared while the window is still open; it closes on a later turn.
    EXPECT_EQ(panelParents, QList<QWidget*>({windowOf(id)}));
    QFile file(target.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the text from before the panel opened, not "changed while asking".
    EXPECT_EQ(file.readAll(), "Groceries\n- milk\n");
    EXPECT_EQ(tabTitles(), QStringList({"Groceries.md"}));
    // The window closes on a later turn.
    EXPECT_EQ(manager->scratchpads().size(), 1);
    EXPECT_TRUE(waitUntil([this] { return manager->scratchpads().isEmpty(); }));
}

TEST_F(ScratchpadSaveTest, ClosingAllWhileThePanelIsUpKeepsThePanelsWindowUntilItReturns) {
    const QUuid id = padWith("Closed while saving");
    QPointer<ScratchpadContentView> window = windowOf(id);
    const FilePath target = notePath("Closed while saving.md");
    savePanel->choices.push_back(target);
    savePanel->whileShowing = [&] {
        manager->closeAll();
        // Carries out the deletions queued by `closeAll` right here, so a window that was merely
        // marked for deletion would be gone before the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window.isNull());  // the panel's parent is still there
        // The user sees the window close at once even though the widget lives on as the panel's
        // parent.
        EXPECT_FALSE(window->isVisible());
    };
    manager->save(id);
    // Holds without waiting, because `closeAll` already emptied the list while the panel was up.
    EXPECT_TRUE(manager->scratchpads().isEmpty());
    // What the user chose is still written and opened.
    EXPECT_TRUE(QFile::exists(target.path()));
    EXPECT_EQ(tabTitles(), QStringList({"Closed while saving.md"}));
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
}

TEST_F(ScratchpadSaveTest, TheThreeSaveChords) {
    const QUuid id = padWith("Plan");
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool saves;
    } chords[] = {{Qt::ControlModifier, true},
                  {Qt::ControlModifier | Qt::AltModifier, true},
                  {Qt::ControlModifier | Qt::ShiftModifier, false}};
    // One scratchpad serves all three chords, so a cancelled save has to leave it open and
    // unchanged for the next one.
    for (const auto& chord : chords) {
        savePanel->proposedNames.clear();
        savePanel->choices.push_back(std::nullopt);  // cancelled: nothing changes
        pressSave(id, chord.modifiers);
        EXPECT_EQ(savePanel->proposedNames.size(), chord.saves ? 1 : 0) << chord.modifiers.toInt();
        // The chord with Shift asks no panel, so its queued answer would otherwise be left over.
        savePanel->choices.clear();
    }
    EXPECT_EQ(manager->text(id), "Plan");  // no chord typed an "s"
    EXPECT_TRUE(manager->window(id));
    EXPECT_TRUE(tabTitles().isEmpty());
}

TEST_F(ScratchpadSaveTest, ABlankScratchpadOpensNoPanel) {
    // Blank covers no text at all as well as text made of spaces, tabs, line feeds and the Unicode
    // line separator U+2028.
    for (const QString& text : {QString(), QString(" \t\n \u2028\n")}) {
        const QUuid id = padWith(text);
        pressSave(id);
        EXPECT_TRUE(savePanel->proposedNames.isEmpty());
        EXPECT_TRUE(manager->window(id));
    }
}

TEST_F(ScratchpadSaveTest, AFailedWriteShowsOneErrorAndKeepsTheScratchpad) {
    // A folder that is a regular file stops every writer, and so does a file no one may write, root included.
    const QString notAFolder = QString::fromStdString(home.path()) + "/plain-file";
    const QString readOnly = QString::fromStdString(home.path()) + "/read-only.md";
    for (const QString& path : {notAFolder, readOnly}) {
        QFile blocker(path);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        // The content lets the end of the test see whether a failed save truncated the file.
        blocker.write("kept");
    }
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    const struct {
        QString chosen;
        QString error;
    } cases[] = {
        {notAFolder + "/note.md", "Not a directory"},
        {readOnly, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        writeErrors.clear();
        savePanel->proposedNames.clear();
        // The first line becomes the title and its slash a dash, hence the proposed "a-b
        // title.md". The body plays no part in the name.
        const QUuid id = padWith("a/b title\nbody");
        savePanel->choices.push_back(FilePath::fromPath(c.chosen));
        pressSave(id);
        EXPECT_EQ(savePanel->proposedNames, QStringList({"a-b title.md"}));
        EXPECT_EQ(writeErrors, QStringList{c.error});
        // A successful save closes its window on a later turn, so pending events run before the
        // checks that the scratchpad is still there.
        QCoreApplication::processEvents();
        EXPECT_EQ(manager->text(id), "a/b title\nbody");
        EXPECT_TRUE(manager->window(id));
        EXPECT_TRUE(tabTitles().isEmpty());
    }
    QFile kept(readOnly);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
}

}  // namespace
}  // namespace ombrel::test
