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
#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"
#include "core/sys/BackgroundPool.h"
#include "tests/support/FetchedPackages.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// The app as main() builds it, but with the memory keyring and without ending the test's process on a quit.
ParvaneApp::Environment appEnvironment(MemoryKeyStore** keys = nullptr) {
    ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
    environment.makeKeyStore = [keys] {
        auto store = std::make_unique<MemoryKeyStore>();
        if (keys) *keys = store.get();
        return store;
    };
    environment.shellPlatform = [] {
        ShellPlatform platform = ShellPlatform::production();
        platform.quit = [] {};
        return platform;
    };
    return environment;
}

TEST(AppRootTest, BuildsTheWholeAppOnTheRealPartsAndTearsItDownCleanly) {
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    {
        QFile note(notes + "/Plan.md");
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# Plan\n\nSee [[Ideas]].\n");
    }

    MemoryKeyStore* keys = nullptr;
    auto app = std::make_unique<ParvaneApp>(appEnvironment(&keys));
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

// Quitting while an embedding pass runs: the app stops its background work before anything else goes, so the pass
// ends at once (every note it wrote is whole, the rest stay listed), no worker runs on once the app is gone, and the
// teardown goes on to its end: the settings of this run are on disk.
TEST(AppRootTest, AQuitDuringAnEmbeddingPassStopsAndJoinsItFirst) {
    OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the sentence encoder");
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    // Far more than one go of the pass: each note is its name and one paragraph of different words.
    const QStringList words{"brake", "service", "garden", "recipe", "meeting", "invoice", "travel", "river",
                            "planet", "engine", "letter", "market", "winter", "forest", "camera", "window"};
    constexpr int kNotes = 400;
    for (int i = 0; i < kNotes; ++i) {
        QStringList paragraph;
        for (int w = 0; w < 40; ++w) paragraph << words[(i * 7 + w * (i % 5 + 1)) % words.size()];
        QFile note(notes + QStringLiteral("/Note %1.md").arg(i));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(paragraph.join(u' ').toUtf8() + ".\n");
    }

    auto app = std::make_unique<ParvaneApp>(appEnvironment());
    ASSERT_TRUE(app->workspace().locationList().addLocation(FilePath::fromPath(notes)));
    app->finishLaunchingWhenRunning({});
    ASSERT_TRUE(waitUntil([&] { return app->workspace().indexDriver().passesInFlight() == 0; }));
    ASSERT_EQ(app->workspace().indexDriver().vaultIndexes().size(), 1u);
    const std::string database = app->workspace().indexDriver().vaultIndexes()[0].second->databaseFile();
    ASSERT_EQ(app->workspace().indexDriver().vaultIndexes()[0].second->allFiles().size(), std::size_t(kNotes));
    db::Pool index(database);
    const auto rowsPerNote = [&] {
        std::vector<std::int64_t> rows;
        index.read([&](db::Connection& c) {
            c.forEach("SELECT count(*) FROM chunk_embeddings GROUP BY file_id", {},
                      [&](const db::Row& r) { rows.push_back(r.integer(0)); });
        });
        return rows;
    };

    app->workspace().indexDriver().reindexEmbeddings(QStringLiteral("manual"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rowsPerNote().empty(); }, 60000)) << "the pass has begun writing";
    app->workspace().services().preferences->setBool(QStringLiteral("quitMarker"), true);
    app.reset();

    EXPECT_TRUE(sys::BackgroundPool::shared().isIdle()) << "no worker is left running once the app is gone";
    const std::vector<std::int64_t> rows = rowsPerNote();
    EXPECT_LT(rows.size(), std::size_t(kNotes)) << "the pass stopped";
    for (std::int64_t perNote : rows) EXPECT_EQ(perNote, 2) << "a note written in part";
    QSettings stored(Preferences::defaultFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("quitMarker")).toBool());
}

}  // namespace
}  // namespace ombrel::test
