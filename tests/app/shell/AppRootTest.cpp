// The app as main() builds it, in a private HOME: only the keyring (never the desktop's in a test) and the quit
// (the test's event loop goes on) differ. Every part is the real one, and going, the app takes all of it along.
#include "app/agent/AgentPanel.h"
#include "app/agent/AgentWidgets.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/preview/PreviewView.h"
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

// The app as main() builds it, but with the memory keyring and without ending the test's process on a quit (each
// one asked for is counted in `quits`).
ParvaneApp::Environment appEnvironment(MemoryKeyStore** keys = nullptr, int* quits = nullptr) {
    ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
    environment.makeKeyStore = [keys] {
        auto store = std::make_unique<MemoryKeyStore>();
        if (keys) *keys = store.get();
        return store;
    };
    environment.shellPlatform = [quits] {
        ShellPlatform platform = ShellPlatform::production();
        platform.quit = [quits] {
            if (quits) ++*quits;
        };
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

    int quits = 0;
    auto app = std::make_unique<ParvaneApp>(appEnvironment(nullptr, &quits));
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
    // The tray's Quit: nothing is unsaved, so the event loop is asked to end, and main() returns, taking the app
    // along before QApplication and the exit handlers.
    app->delegate().quitAfterReview();
    ASSERT_EQ(quits, 1);
    app.reset();

    EXPECT_TRUE(sys::BackgroundPool::shared().isIdle()) << "no worker is left running once the app is gone";
    const std::vector<std::int64_t> rows = rowsPerNote();
    EXPECT_LT(rows.size(), std::size_t(kNotes)) << "the pass stopped";
    for (std::int64_t perNote : rows) EXPECT_EQ(perNote, 2) << "a note written in part";
    std::string check;
    index.read([&](db::Connection& c) {
        c.forEach("PRAGMA quick_check", {}, [&](const db::Row& r) { check += r.text(0); });
    });
    EXPECT_EQ(check, "ok");
    QSettings stored(Preferences::defaultFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("quitMarker")).toBool());
}

// Quitting while the preview makes the page of a long note: the render stops between its steps once the app stops
// its background work, or is let go when it sees no stop for a moment, so the quit does not wait for the whole
// render (seconds for a note of a few megabytes, a minute for some notes), and the teardown goes on to its end.
TEST(AppRootTest, AQuitWhileAPreviewPageIsMadeStopsTheRenderBetweenItsSteps) {
    ScopedAppHome home;
    const QString notes = QString::fromStdString(home.path()) + "/Notes";
    ASSERT_TRUE(QDir().mkpath(notes));
    const QString longNote = notes + "/Long.md";
    {
        // An ordinary note of some megabytes: headings, paragraphs, lists, links, code and tables.
        QByteArray text;
        for (int i = 0; text.size() < 6 * 1024 * 1024; ++i) {
            const QByteArray n = QByteArray::number(i);
            text += "## Section " + n + "\n\nSome *emphasis*, some **strong** words, a [link](https://example.org/" + n +
                    ") and `code " + n + "` in a paragraph that runs on for a while to fill its line.\n\n"
                    "- item one of " + n + "\n- item two with [[Note " + n + "]]\n- [ ] a task #tag" + n + "\n\n"
                    "```cpp\nint value" + n + " = " + n + ";\n```\n\n| a | b |\n|---|---|\n| " + n + " | x |\n\n";
        }
        QFile note(longNote);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(text);
    }

    int quits = 0;
    auto app = std::make_unique<ParvaneApp>(appEnvironment(nullptr, &quits));
    ASSERT_TRUE(app->workspace().locationList().addLocation(FilePath::fromPath(notes)));
    app->finishLaunchingWhenRunning({longNote});
    QPointer<MainWindow> window;
    ASSERT_TRUE(waitUntil([&] { return (window = app->delegate().mainWindow()) && window->isVisible(); }));
    auto* pane = window->findChild<DetailPane*>();
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] {
        return pane->documentArea() &&
               app->workspace().documentTabs().currentFileURL() == std::optional(FilePath::fromPath(longNote));
    }));
    auto* preview = qobject_cast<PreviewView*>(pane->documentArea()->preview());
    ASSERT_TRUE(preview);
    const std::shared_ptr<const PreviewRenderer::Progress> renders = preview->coordinator().renderer().progress();

    app->workspace().documentTabs().setCurrentViewMode(ViewMode::preview);
    ASSERT_TRUE(waitUntil([&] { return renders->started > 0; }));
    app->workspace().services().preferences->setBool(QStringLiteral("quitMarker"), true);
    app->delegate().quitAfterReview();
    ASSERT_EQ(quits, 1);
    app.reset();

    // A render let go ends at its next step, as one stopped there.
    ASSERT_TRUE(waitUntil([] { return BackgroundWork::finishLetGoWork(); }));
    EXPECT_EQ(renders->made.load(), 0) << "the quit waited for the page to be made";
    EXPECT_EQ(renders->stopped.load(), renders->started.load());
    QSettings stored(Preferences::defaultFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("quitMarker")).toBool());
}

}  // namespace
}  // namespace ombrel::test
