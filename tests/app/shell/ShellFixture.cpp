/*
 * Builds a shell around the base fixture's workspace and takes it down again in a safe order. The
 * constructor prepares what outlives a single delegate: helper file, preferences, shortcuts and
 * scratchpads. A test then calls makeDelegate, or launch to start it as well, and fields such as
 * windowCheckMs and adjustServices count only if set before that call. The delegate borrows
 * several of these objects by raw pointer, so they have to stay alive until it is gone.
 */
#include "tests/app/shell/ShellFixture.h"

#include "app/agent/ChatToolExecutor.h"

#include "core/sys/DataPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace ombrel::test {

ShellTest::ShellTest() {
    const QString root = QString::fromStdString(home.path());
    QDir().mkpath(root + "/app");
    shippedHelper = root + "/app/ParvaneMCP";
    QFile helper(shippedHelper);
    EXPECT_TRUE(helper.open(QIODevice::WriteOnly));
    helper.write("#!/bin/sh\necho helper\n");
    helper.close();
    installedHelper = root + "/.local/share/Parvane/ParvaneMCP";
    preferences->setBool("ombrel.hasCompletedOnboarding.v1", true);
    auto backend = std::make_unique<FakeGlobalShortcutBackend>();
    // Taken before the move below hands ownership to the shortcuts; the pointer is good for as
    // long as they live.
    shortcutBackend = backend.get();
    shortcuts = std::make_unique<GlobalShortcuts>(*preferences, std::move(backend));
    for (const char* name : {GlobalShortcuts::kNewScratchpad, GlobalShortcuts::kAskOmbrel}) {
        shortcuts->define(name, GlobalShortcuts::defaultBinding(name));
    }
    ScratchpadServices pads = ScratchpadServices::production();
    // A fixed rectangle keeps window placement independent of the machine's real screen.
    pads.screenGeometry = [] { return QRect(0, 0, 1440, 875); };
    pads.makeSavePanel = nullptr;
    pads.showWriteError = nullptr;
    pads.log = nullptr;
    scratchpads = std::make_unique<ScratchpadManager>(background(), *workspace->services().preferences,
                                                      workspace->documentTabs(), *shortcuts, std::move(pads));
}

ShellTest::~ShellTest() {
    // The delegate goes first because it holds raw pointers to the scratchpads and shortcuts; the
    // scratchpads go next because they were built on a reference to the shortcuts.
    delegate.reset();
    scratchpads.reset();
    for (QWidget* window : QApplication::topLevelWidgets()) window->close();
    QApplication::processEvents();
}

void ShellTest::makeDelegate(bool withTray, bool background) {
    ShellServices s;
    s.editQueue = editQueue;
    s.quickSwitcher = quickSwitcher;
    auto trayIcon = std::make_unique<FakeTrayIcon>(withTray);
    // Ownership passes to the delegate through the services, so tray and colorScheme are usable
    // only while that delegate lives. A second makeDelegate points them at new fakes.
    tray = trayIcon.get();
    s.platform.tray = std::move(trayIcon);
    auto scheme = std::make_unique<FakeColorScheme>();
    colorScheme = scheme.get();
    s.platform.colorScheme = std::move(scheme);
    s.platform.helperCandidates = {shippedHelper};
    s.platform.helperDestination = installedHelper;
    s.platform.log = [this](const QString& line) { logLines << line; };
    s.platform.quit = [this] { ++quits; };
    s.platform.timings = {.editQueueFeedMs = 40,
                          .windowCheckMs = windowCheckMs,
                          .onboardingDelayMs = 20,
                          .activationCheckDelayMs = 10};
    s.platform.launchInBackground = background;
    s.shortcuts = shortcuts.get();
    s.scratchpads = scratchpads.get();
    s.documentViews = makeStandInDocumentViews();
    s.settings.locations = &workspace->locationList();
    s.settings.documents = &workspace->documentTabs();
    s.settings.preferences = preferences.get();
    s.settings.shortcuts = shortcuts.get();
    s.settings.helperPath = installedHelper;
    s.settings.bundleId = QString::fromLatin1(sys::kDefaultBundleId);
    s.settings.keyStore = keyStore.get();
    s.settings.background = workspace->services().background;
    s.agent.keyStore = keyStore.get();
    s.agent.executor = std::make_shared<ChatToolExecutor>(*workspace->services().background);
    // Runs after every default is filled in, so a test can replace any of them.
    if (adjustServices) adjustServices(s);
    delegate = std::make_unique<ParvaneAppDelegate>(*workspace, bus, std::move(s));
}

void ShellTest::launch(bool withTray, bool background) {
    makeDelegate(withTray, background);
    delegate->applicationDidFinishLaunching();
}

MainWindow* ShellTest::shownMainWindow() {
    // The wait's result is not passed on: a caller gets whatever mainWindow() holds afterwards,
    // which may be null.
    waitUntil([this] { return delegate->mainWindow() && delegate->mainWindow()->isVisible(); });
    return delegate->mainWindow();
}

std::unique_ptr<LocalSocketSingleInstance> ShellTest::listenAsPrimary() {
    auto primary = std::make_unique<LocalSocketSingleInstance>(socketPath());
    EXPECT_TRUE(primary->becomePrimary());
    // Needs an existing delegate, so call makeDelegate or launch first. The connection ends when
    // either object is destroyed, and the caller owns the returned one.
    QObject::connect(primary.get(), &SingleInstance::requestReceived, delegate.get(),
                     &ParvaneAppDelegate::handleLaunchRequest);
    return primary;
}

FilePath ShellTest::makeFolder(const QString& name) {
    const QString path = QString::fromStdString(home.path()) + "/" + name;
    QDir().mkpath(path);
    QFile note(path + "/note.md");
    EXPECT_TRUE(note.open(QIODevice::WriteOnly));
    // For the name "Trip" the file is Trip/note.md, holding "# Trip" and a newline.
    note.write("# " + name.toUtf8() + "\n");
    return FilePath::fromPath(path);
}

}  // namespace ombrel::test
