/*
 * Checks how the app starts: which parts are built in which order, when the main window appears,
 * and what begins to run after it. Four cases go through the fixture's launch(), which fills in
 * delegate, and then turn the event loop, because the window and the background work come in later
 * turns and not inside launch(). The fake edit queue, tray and shortcut backend record what the
 * app asked of them, and the tests read those records. The other two cases build a ParvaneApp
 * directly, to watch its constructor and a note named at launch.
 */
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelPanel.h"
#include "app/platform/Updater.h"
#include "app/shell/ParvaneApp.h"
#include "core/index/VaultIndex.h"
#include "tests/app/editor/RunningApp.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/MemoryKeyStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QWindow>

#include <optional>

namespace ombrel::test {
namespace {

using LaunchTest = ShellTest;

// The embedding spy is set up before launch() so that a pass finishing early is still caught. The
// helper spy has to wait until launch() has made the delegate it listens to.
TEST_F(LaunchTest, InstallsTheHelperFeedsTheQueueStartsTheEmbeddingsAndShowsTheWindow) {
    QSignalSpy embeddingPasses(&workspace->indexDriver(), &IndexDriver::embeddingPassFinished);
    launch();
    QSignalSpy helperChecked(delegate.get(), &ParvaneAppDelegate::mcpHelperChecked);
    // The window first: neither the helper check nor anything else has run yet.
    EXPECT_FALSE(QFile::exists(installedHelper));
    EXPECT_TRUE(editQueue->feeds.empty());
    EXPECT_FALSE(delegate->mainWindow());

    ASSERT_TRUE(shownMainWindow());
    // The helper is checked off the GUI thread once the window is up.
    ASSERT_TRUE(helperChecked.wait(10000));
    EXPECT_EQ(helperChecked.at(0).at(0).value<HelperInstaller::Outcome>(), HelperInstaller::Outcome::installed);
    EXPECT_TRUE(QFile::exists(installedHelper));
    // Three feeds must arrive although no folder is added, so the queue is fed repeatedly and not
    // just on a change.
    EXPECT_TRUE(waitUntil([this] { return editQueue->feeds.size() >= 3; }));
    // A feed goes along with one poll and one refresh: after three feeds both counters must read
    // 3.
    EXPECT_EQ(editQueue->polls, int(editQueue->feeds.size()));
    EXPECT_EQ(editQueue->refreshes, int(editQueue->feeds.size()));
    // With no folder added, the first feed is an empty list of vaults; the queue is fed all the
    // same.
    EXPECT_TRUE(editQueue->feeds.front().empty());
    // The launch starts the workspace's embedding schedule, whose first pass comes a moment later.
    ASSERT_TRUE(waitUntil([&] { return !embeddingPasses.isEmpty(); }));
    EXPECT_EQ(embeddingPasses.at(0).at(0).toString(), "initial");
}

// A large note takes seconds to load: the window is on the screen first, and the note opens after its first paint.
TEST_F(LaunchTest, ANoteNamedAtLaunchOpensOnlyOnceTheWindowHasPainted) {
    const FilePath note = writeNote("Named.md", "# Named\n");
    auto app = std::make_unique<ParvaneApp>(testAppEnvironment(*workspace));
    // Empty until the active document first changes, then holds whether the window was on screen
    // at that moment. Later changes leave it alone.
    std::optional<bool> paintedWhenOpened;
    QObject::connect(&workspace->documentTabs(), &DocumentTabs::activeDocumentIDChanged, workspace.get(),
                     [&] {
                         // A missing window is recorded as false, so a note opened too early fails
                         // the expectation below instead of dereferencing null.
                         const MainWindow* window = app->delegate().mainWindow();
                         if (!paintedWhenOpened)
                             paintedWhenOpened = window && window->windowHandle()->isExposed();
                     });
    app->finishLaunchingWhenRunning({note.path()});
    ASSERT_TRUE(waitUntil([&] { return paintedWhenOpened.has_value(); }));
    EXPECT_TRUE(*paintedWhenOpened);
    EXPECT_EQ(tabTitles(), QStringList({"Named.md"}));
    // Ends the app while paintedWhenOpened still exists; it is declared after app, so at the end
    // of the scope it would go first.
    app.reset();
}

TEST_F(LaunchTest, AForegroundLaunchShowsOneWindowWithoutWaitingForTheWindowCheck) {
    // Puts the delayed window check a minute away, so a window seen after one processEvents() must
    // come from the launch itself.
    windowCheckMs = 60'000;
    launch();
    QApplication::processEvents();
    ASSERT_TRUE(delegate->mainWindow());
    EXPECT_TRUE(delegate->mainWindow()->isVisible());

    // The later check only brings the same window forward.
    MainWindow* first = delegate->mainWindow();
    delegate->showMainWindowIfNeeded();
    delegate->showMainWindow();
    EXPECT_EQ(delegate->mainWindow(), first);
}

TEST_F(LaunchTest, AFolderAddedAfterLaunchReachesTheQueueInSidebarOrder) {
    launch();
    // Zeta goes in before alpha and must stay first, so a feed sorted by name would fail the
    // checks below.
    ASSERT_TRUE(workspace->locationList().addLocation(makeFolder("zeta")));
    ASSERT_TRUE(workspace->locationList().addLocation(makeFolder("alpha")));
    // A feed with one vault may come between the two additions, so the wait looks for a last feed
    // of two. The empty check comes first because back() needs an element.
    ASSERT_TRUE(waitUntil([this] { return !editQueue->feeds.empty() && editQueue->feeds.back().size() == 2; }));
    const auto& vaults = editQueue->feeds.back();
    EXPECT_EQ(vaults[0].get(), workspace->locationList().vaultsInSidebarOrder()[0].get());
    EXPECT_NE(vaults[0]->rootURL().find("zeta"), std::string::npos);
    EXPECT_NE(vaults[1]->rootURL().find("alpha"), std::string::npos);
}

TEST_F(LaunchTest, ABackgroundLaunchStaysInTheTrayUnlessThereIsNone) {
    launch(/*tray=*/true, /*background=*/true);
    // Gives a window that was about to open its turns of the event loop, so finding none means the
    // launch stayed in the tray.
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_FALSE(delegate->mainWindow());
    ASSERT_TRUE(tray->shownMenu);
    QStringList items;
    for (QAction* action : tray->shownMenu->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_EQ(items, QStringList({"New Scratchpad", "New Document", "Show Workspace", "Open Document", "Settings…",
                                  "Quit Ombrel"}));
    emit tray->activated();
    EXPECT_TRUE(delegate->mainWindow());

    // The first delegate goes before the second launch. With no tray icon to open it from, the
    // window must appear despite the background flag.
    delegate.reset();
    launch(/*tray=*/false, /*background=*/true);
    EXPECT_TRUE(shownMainWindow());
}

class RecordingUpdater final : public Updater {
public:
    // Borrows the caller's list, which must outlive the updater. In the test below steps is
    // declared before app and is therefore destroyed after it.
    explicit RecordingUpdater(QStringList& steps) : steps_(steps) {}
    void start() override { steps_ << "updater started"; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override {}

private:
    QStringList& steps_;
};

TEST_F(LaunchTest, TheAppObjectBuildsItsPartsInOrder) {
    QStringList steps;
    ParvaneApp::Environment environment;
    environment.workspace = [&]() -> WorkspaceManager& {
        steps << "workspace";
        return *workspace;
    };
    environment.trimLog = [&] { steps << "log trimmed"; };
    environment.log = [&](const QString& line) { steps << line; };
    // Making the updater adds no step; its entry in the list comes from start().
    environment.makeUpdater = [&](Preferences&) { return std::make_unique<RecordingUpdater>(steps); };
    environment.shellPlatform = [&] {
        steps << "delegate";
        ShellPlatform platform;
        platform.tray = std::make_unique<FakeTrayIcon>(true);
        return platform;
    };
    environment.launchInBackground = true;
    // A plain pointer to the fake, whose ownership moves into GlobalShortcuts, so it is for use
    // only while app is alive.
    FakeGlobalShortcutBackend* backend = nullptr;
    environment.makeShortcuts = [&](Preferences& preferences) {
        steps << "shortcuts";
        auto fake = std::make_unique<FakeGlobalShortcutBackend>();
        backend = fake.get();
        return std::make_unique<GlobalShortcuts>(preferences, std::move(fake));
    };
    environment.scratchpadServices = [&] {
        steps << "scratchpads";
        ScratchpadServices services;
        services.screenGeometry = [] { return QRect(0, 0, 1440, 875); };
        return services;
    };
    environment.makeKeyStore = [] { return std::make_unique<MemoryKeyStore>(); };
    ParvaneApp app(std::move(environment));
    // The constructor alone must produce this list, as no event loop has run yet.
    EXPECT_EQ(steps, QStringList({"workspace", "shortcuts", "scratchpads", "log trimmed", "App launched",
                                  "updater started", "delegate"}));
    // Both names are grabbed at start, each with its handler: a scratchpad, the Ask panel.
    const QKeyCombination newScratchpad(Qt::ControlModifier | Qt::AltModifier, Qt::Key_N);
    const QKeyCombination ask(Qt::ControlModifier | Qt::AltModifier, Qt::Key_E);
    EXPECT_EQ(backend->grabbed, QSet<QKeyCombination>({newScratchpad, ask}));
    backend->press(newScratchpad);
    backend->press(ask);
    ASSERT_TRUE(waitUntil([&] { return app.scratchpads().scratchpads().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return app.askManager().panel() && app.askManager().panel()->isVisible(); }));
    // The same chord pressed again hides the panel, so the shortcut is a toggle.
    backend->press(ask);
    ASSERT_TRUE(waitUntil([&] { return !app.askManager().panel()->isVisible(); }));

    // A first launch with a command runs it once launching has finished, and stays in the tray.
    app.finishLaunchingWhenRunning({}, "newScratchpad");
    // Still one right after the call, because the command waits for the event loop; the count of
    // two below shows that it ran.
    EXPECT_EQ(app.scratchpads().scratchpads().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return app.scratchpads().scratchpads().size() == 2; }));
    // Lets events already posted run first, so a window on its way would exist by the next check.
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_FALSE(app.delegate().mainWindow());
    app.scratchpads().closeAll();
}

}  // namespace
}  // namespace ombrel::test
