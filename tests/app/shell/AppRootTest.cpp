// The app as main() builds it, in a private HOME: only the keyring (never the desktop's in a test) and the quit
// (the test's event loop goes on) differ. Every part is the real one, and going, the app takes all of it along.
#include "app/agent/AgentPanel.h"
#include "app/agent/AgentWidgets.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/settings/SettingsView.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ParvaneApp.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

TEST(AppRootTest, BuildsTheWholeAppOnTheRealPartsAndTearsItDownCleanly) {
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    {
        QFile note(notes + "/Plan.md");
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Plan\n\nSee [[Ideas]].\n");
    }

    ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
    MemoryKeyStore* keys = nullptr;
    environment.makeKeyStore = [&keys] {
        auto store = std::make_unique<MemoryKeyStore>();
        keys = store.get();
        return store;
    };
    environment.shellPlatform = [] {
        ShellPlatform platform = ShellPlatform::production();
        platform.quit = [] {};
        return platform;
    };
    auto app = std::make_unique<ParvaneApp>(std::move(environment));
    ASSERT_TRUE(app->workspace().locationList().addLocation(FilePath::fromPath(notes)));
    app->finishLaunchingWhenRunning({notes + "/Plan.md"});

    QPointer<MainWindow> window;
    ASSERT_TRUE(waitUntil([&] { return (window = app->delegate().mainWindow()) && window->isVisible(); }));
    // The real editor, fed by the launch and on the app's one approval queue.
    auto* pane = window->findChild<DetailPane*>();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->documentArea() && pane->documentArea()->editor(); }));
    EXPECT_TRUE(qobject_cast<EditorView*>(pane->documentArea()->editor()));
    EXPECT_EQ(app->workspace().documentTabs().currentFileURL(), FilePath::fromPath(notes + "/Plan.md"));
    ASSERT_TRUE(waitUntil([&] { return !app->approvalQueue().vaults().empty(); }));
    // The indexing the launch held back runs once the window has painted.
    ASSERT_TRUE(waitUntil([&] { return app->workspace().indexDriver().passesInFlight() == 0; }));
    ASSERT_EQ(app->workspace().indexDriver().vaultIndexes().size(), 1u);
    EXPECT_EQ(app->workspace().indexDriver().vaultIndexes()[0].second->allFiles().size(), 1u);
    // The agent panel reads the app's keyring, and its gear reaches the delegate's settings window.
    auto* panel = window->findChild<AgentPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(waitUntil([&] { return keys->readJobs >= 1; }));
    emit panel->settingsButton()->clicked();
    QPointer<SettingsView> settings = app->delegate().settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());

    app.reset();
    EXPECT_FALSE(window) << "the main window goes with the app";
    EXPECT_FALSE(settings) << "so does the settings window";
    QApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(top->isVisible()) << "left on screen: " << top->metaObject()->className() << " "
                                        << top->objectName().toStdString();
    }
}

}  // namespace
}  // namespace ombrel::test
