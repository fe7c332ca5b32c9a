/*
 * Starts the app inside a test process and takes it down again. The launch builds the workspace
 * first, hands the app an environment that refers to it, then waits in stages: window visible,
 * first-run sheet gone, folders and note open. Each wait runs the event loop for up to five
 * seconds, and a failed one ends the launch there. Teardown goes the other way, app before
 * workspace.
 */
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/editor/RunningApp.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {

// Recurses into subfolders. The target is made first because QFile::copy creates no folders; nor
// does it replace a file already there, so such a file stays as it was. Hidden entries are not
// listed, hence not copied.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) copyFolder(entry.filePath(), to + "/" + entry.fileName());
        else QFile::copy(entry.filePath(), to + "/" + entry.fileName());
    }
}

QString copySampleVault(const QString& home) {
    const QString notes = home + "/Notes";
    copyFolder(QStringLiteral(OMBREL_SOURCE_DIR) + "/samples/vault", notes);
    return notes;
}

RunningApp::RunningApp(const QStringList& folders) { launch(folders); }

RunningApp::RunningApp(const QStringList& folders, const std::function<void(ParvaneApp::Environment&)>& adjust) {
    launch(folders, adjust);
}

ParvaneApp::Environment testAppEnvironment(WorkspaceManager& workspace) {
    ParvaneApp::Environment environment = ParvaneApp::Environment::production(false);
    // Captured by reference: the workspace must outlive every app started on this environment.
    environment.workspace = [&workspace]() -> WorkspaceManager& { return workspace; };
    environment.makeKeyStore = [] { return std::make_unique<MemoryKeyStore>(); };
    environment.shellPlatform = [] {
        ShellPlatform platform = ShellPlatform::production();
        platform.quit = [] {};
        return platform;
    };
    return environment;
}

// Kept apart from the constructors because a failed ASSERT_TRUE returns from the function it is
// in, which gtest allows only in one returning void.
void RunningApp::launch(const QStringList& folders, const std::function<void(ParvaneApp::Environment&)>& adjust) {
    workspace = std::make_unique<WorkspaceManager>(WorkspaceServices::production());
    ParvaneApp::Environment environment = testAppEnvironment(*workspace);
    // Runs after the test defaults are set, so the hook can replace any of them; an empty hook is
    // skipped.
    if (adjust) adjust(environment);
    app = std::make_unique<ParvaneApp>(std::move(environment));
    app->finishLaunchingWhenRunning(folders);
    MainWindow* shown = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = app->delegate().mainWindow()) && shown->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->delegate().onboardingSheet() != nullptr; }, 5000));
    app->delegate().onboardingSheet()->close();  // closing the first-run sheet skips it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->delegate().onboardingSheet(); }, 5000));
    // The folders and notes are opened once the window has painted; opening one brings the window to the front,
    // which would close a popup the test opened before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<BookmarkedLocation>& locations = workspace->locationList().locations();
            return std::all_of(folders.begin(), folders.end(), [&](const QString& path) {
                // A path that is no folder counts as a note, and any open file satisfies it. With
                // no paths at all the wait ends at once.
                if (!QFileInfo(path).isDir()) return workspace->documentTabs().currentFileURL().has_value();
                return std::any_of(locations.begin(), locations.end(),
                                   [&](const BookmarkedLocation& location) {
                                       return location.url == FilePath::fromPath(path);
                                   });
            });
        },
        5000))
        << "the launch's folders are in the sidebar and its note is open";
    // Deliver the window system's queued activations now: the sheet's, whose window is gone, leaves the app inactive
    // for a moment, and that closes any popup the test opens first.
    QCoreApplication::processEvents();
    // Set last, so a non-null `window` means every wait above succeeded.
    window = shown;
}

RunningApp::~RunningApp() {
    // The app goes first, as its environment still refers to the workspace.
    app.reset();
    workspace.reset();
    for (QWidget* top : QApplication::topLevelWidgets()) top->close();
    QApplication::processEvents();
}

}  // namespace ombrel::test
