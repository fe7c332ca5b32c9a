/*
 * Checks the Scratchpads menu against a live manager: which items it lists, which shortcuts it
 * displays and what a click does. Changes go in through the manager, the shortcuts or a triggered
 * item, and the tests read the menu back through `items` and `item`, which let pending events run
 * first. Clicks that concern documents, the workspace or quitting end up as names in `runs`,
 * whereas Settings is reported through a signal.
 */
#include "app/settings/ScratchpadMenuBar.h"
#include "tests/app/settings/ScratchpadFixture.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

// Puts a menu bar on the fixture's manager and shortcuts, with actions that note their own name in
// `runs` and do nothing else, so a test can see which ran, how often and when.
class ScratchpadMenuBarTest : public ScratchpadTest {
protected:
    ScratchpadMenuBarTest() {
        ScratchpadMenuBar::Actions actions;
        actions.newDocument = [this] { runs << "newDocument"; };
        actions.showWorkspace = [this] { runs << "showWorkspace"; };
        actions.openDocument = [this] { runs << "openDocument"; };
        actions.quit = [this] { runs << "quit"; };
        menuBar = std::make_unique<ScratchpadMenuBar>(*manager, *shortcuts, std::move(actions));
    }
    // The menu bar was given the manager by reference, so it goes before the base destructor
    // resets the manager.
    ~ScratchpadMenuBarTest() override { menuBar.reset(); }
    // The items as shown: titles, "---" for separators.
    QStringList items() {
        QCoreApplication::processEvents();
        QStringList list;
        for (QAction* action : menuBar->menu()->actions()) list << (action->isSeparator() ? "---" : action->text());
        return list;
    }
    // Searches the current menu anew on each call, so callers need not hold an action across a
    // change of the menu. The result is null when no item has exactly this text, and most callers
    // use it unchecked.
    QAction* item(const QString& text) {
        QCoreApplication::processEvents();
        for (QAction* action : menuBar->menu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    QStringList runs;
    std::unique_ptr<ScratchpadMenuBar> menuBar;
};

TEST_F(ScratchpadMenuBarTest, TheTextsAreTheSystemsOwn) {
    EXPECT_STREQ(ScratchpadMenuBar::kNewScratchpad, "New Scratchpad");
    EXPECT_STREQ(ScratchpadMenuBar::kCloseAll, "Close All Scratchpads");
    EXPECT_STREQ(ScratchpadMenuBar::kNewDocument, "New Document");
    EXPECT_STREQ(ScratchpadMenuBar::kShowWorkspace, "Show Workspace");
    EXPECT_STREQ(ScratchpadMenuBar::kOpenDocument, "Open Document");
    // The escaped bytes are the UTF-8 form of the ellipsis U+2026, as the comparison is made byte
    // by byte.
    EXPECT_STREQ(ScratchpadMenuBar::kSettings, "Settings\xE2\x80\xA6");
    EXPECT_STREQ(ScratchpadMenuBar::kQuit, "Quit Ombrel");
    EXPECT_EQ(menuBar->menu()->title(), "Scratchpads");
}

TEST_F(ScratchpadMenuBarTest, TheItemsFollowTheScratchpads) {
    const QStringList fixed{"New Document", "Show Workspace", "Open Document", "---", "Settings…", "Quit Ombrel"};
    EXPECT_EQ(items(), QStringList({"New Scratchpad", "---"}) + fixed);

    manager->newScratchpad();
    const QUuid groceries = manager->newScratchpad();
    manager->setText(groceries, "Groceries\n- milk");
    // Open scratchpads bring in a section of their own: their titles in the order they were made,
    // the item that closes them and one more separator.
    EXPECT_EQ(items(), QStringList({"New Scratchpad", "---", "Empty Scratchpad", "Groceries", "Close All Scratchpads", "---"}) + fixed);

    // An item brings its scratchpad to the front.
    item("Groceries")->trigger();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == windowOf(groceries); }));

    manager->newScratchpad();
    item("Close All Scratchpads")->trigger();
    EXPECT_TRUE(manager->scratchpads().isEmpty());
    EXPECT_EQ(items(), QStringList({"New Scratchpad", "---"}) + fixed);

    item("New Scratchpad")->trigger();
    EXPECT_EQ(manager->scratchpads().size(), 1);
    // Two items at the top, then three for the single scratchpad (its title, the closing item and
    // a separator), then the six fixed ones: 11 in all.
    EXPECT_EQ(items().size(), 2 + 3 + fixed.size());
}

TEST_F(ScratchpadMenuBarTest, ShortcutsAreShownForDisplayOnly) {
    EXPECT_EQ(item("New Scratchpad")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    EXPECT_EQ(item("New Document")->shortcut().toString(), "Ctrl+N");
    EXPECT_EQ(item("Open Document")->shortcut().toString(), "Ctrl+O");
    EXPECT_EQ(item("Settings…")->shortcut().toString(), "Ctrl+,");
    EXPECT_TRUE(item("Show Workspace")->shortcut().isEmpty());
    EXPECT_TRUE(item("Quit Ombrel")->shortcut().isEmpty());

    ASSERT_EQ(shortcuts->setBinding(GlobalShortcuts::kNewScratchpad, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J)),
              GlobalShortcuts::SetResult::ok);
    // The displayed shortcut follows the binding while the menu bar exists; nothing is rebuilt by
    // the test.
    EXPECT_EQ(item("New Scratchpad")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
    shortcuts->setBinding(GlobalShortcuts::kNewScratchpad, std::nullopt);
    EXPECT_TRUE(item("New Scratchpad")->shortcut().isEmpty());
    // Without a binding the item loses its shortcut text but still works when clicked.
    item("New Scratchpad")->trigger();
    EXPECT_EQ(manager->scratchpads().size(), 1);
}

TEST_F(ScratchpadMenuBarTest, DocumentItemsRunShortlyAfterTheClickOthersAtOnce) {
    for (const char* text : {"New Document", "Show Workspace", "Open Document"}) {
        runs.clear();
        QElapsedTimer clock;
        // Started before the click, so the measured time covers at least the whole delay.
        clock.start();
        item(text)->trigger();
        // No events have run since the click, so an action called directly from it would show up
        // here.
        EXPECT_TRUE(runs.isEmpty()) << text;
        ASSERT_TRUE(waitUntil([&] { return !runs.isEmpty(); }, 3000)) << text;
        EXPECT_GE(clock.elapsed(), ScratchpadMenuBar::kDeferMs + ScratchpadMenuBar::kActivateThenRunMs) << text;
        EXPECT_EQ(runs.size(), 1);
    }
    runs.clear();
    item("Quit Ombrel")->trigger();
    // Checked with no wait in between: quitting runs inside the click itself.
    EXPECT_EQ(runs, QStringList({"quit"}));
}

TEST_F(ScratchpadMenuBarTest, SettingsIsDisabledUntilTheSettingsWindowExists) {
    EXPECT_FALSE(item("Settings…")->isEnabled());
    QSignalSpy requested(menuBar.get(), &ScratchpadMenuBar::settingsRequested);
    menuBar->setSettingsAvailable(true);
    // Triggering a disabled action emits nothing, so the test stops here if the item was not
    // enabled.
    ASSERT_TRUE(item("Settings…")->isEnabled());
    item("Settings…")->trigger();
    EXPECT_EQ(requested.count(), 1);
}

}  // namespace
}  // namespace ombrel::test
