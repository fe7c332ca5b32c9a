/*
 * Runs the shell around the workspace, from the first theme to the quit. The constructor
 * subscribes to the workspace and the services; the launch sequence then queues the window, the
 * edit queue's first feed and the helper check, and installs the observers, the key router, the
 * tray and the settings. Tray, shortcuts, scratchpads and edit queue are optional, so code here
 * tests for them before use. Callbacks that hold the delegate are either cleared in the
 * destructor, guarded by a weak pointer or tied to it as a connection's context.
 */
#include "app/shell/ParvaneAppDelegate.h"

#include "app/navigation/AutoLinkState.h"
#include "app/platform/ColorSchemeDetector.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/FolderPanel.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/LoginItem.h"
#include "app/platform/TrayIcon.h"
#include "app/settings/ScratchpadManager.h"
#include "app/settings/ScratchpadMenuBar.h"
#include "app/settings/SettingsView.h"
#include "app/shell/MainMenu.h"
#include "app/shell/MenuTargets.h"
#include "app/ui/EditQueueFeed.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

namespace ombrel {

// Needs the application object to exist already, as the helper's candidates are found from the
// application's directory.
ShellPlatform ShellPlatform::production() {
    ShellPlatform p;
    p.tray = TrayIcon::create();
    p.colorScheme = ColorSchemeDetector::create();
    p.helperCandidates = HelperInstaller::shippedHelperCandidates(QCoreApplication::applicationDirPath());
    p.helperDestination = HelperInstaller::installedHelperPath();
    p.helperStamp = HelperInstaller::installStampPath();
    p.log = [](const QString& message) { DiagnosticLog::log(toStdString(message)); };
    p.quit = [] { QCoreApplication::quit(); };
    p.loginItem = LoginItem::create();
    p.folderPanel = [](QWidget* parent) -> std::unique_ptr<FolderPanel> {
        return std::make_unique<FileDialogFolderPanel>(parent);
    };
    return p;
}

ParvaneAppDelegate::ParvaneAppDelegate(WorkspaceManager& workspace, AppBus& bus, ShellServices services,
                                       QObject* parent)
    : QObject(parent),
      workspace_(workspace),
      bus_(bus),
      preferences_(*workspace.services().preferences),
      services_(std::move(services)) {
    connect(&workspace_.documentTabs(), &DocumentTabs::bringToFrontRequested, this,
            &ParvaneAppDelegate::bringMainWindowToFront);
    // The split view may not be there yet when the sidebar is asked for; the request is then
    // dropped, not kept for later.
    connect(&workspace_.locationList(), &LocationList::sidebarPaneRequested, this, [this] {
        if (splitViewController_) splitViewController_->setSidebarVisible(true, false);
    });
    if (services_.platform.colorScheme) connect(services_.platform.colorScheme.get(), &ColorSchemeDetector::changed, this, &ParvaneAppDelegate::applyTheme);
    // Before any window is built: a surface made under the wrong appearance would keep colours of it.
    applyTheme();
    if (services_.shortcuts) {
        services_.shortcuts->setAppChordCheck([this](QKeyCombination chord) { return isAppChord(chord); });
    }
    // Without a tray a scratchpad keeps the app running: its last window closing may end it.
    if (services_.scratchpads) {
        // The signal tells of changes in general, so the check for remaining windows keeps an
        // opened scratchpad, or one closed among several, from hiding the app.
        connect(services_.scratchpads, &ScratchpadManager::scratchpadsChanged, this, [this] {
            if (!services_.scratchpads->hasWindows()) hideToMenuBar();
        });
    }
}

ParvaneAppDelegate::~ParvaneAppDelegate() {
    // The check writes under the home folder, which must not go before it ends.
    if (helperCheck_.valid()) helperCheck_.wait();
    // The check captures this object, and the shortcuts are not owned here: left set, it would be
    // called on a destroyed delegate.
    if (services_.shortcuts) services_.shortcuts->setAppChordCheck(nullptr);
    if (keyRouter_) qApp->removeEventFilter(keyRouter_.get());
    // Deleted in the destructor's body, while the members and services that the window may use
    // still exist.
    if (mainWindow_) delete mainWindow_.data();
}

// The zero timers fire only once control is back in the event loop, so the observers, key router,
// tray and settings set up at the end are in place before the window is shown.
void ParvaneAppDelegate::applicationDidFinishLaunching() {
    editQueueTimer_.setInterval(services_.platform.timings.editQueueFeedMs);
    connect(&editQueueTimer_, &QTimer::timeout, this, &ParvaneAppDelegate::feedEditQueue);
    editQueueTimer_.start();
    // Without this the queue would stay unfed until the first full interval had passed.
    QTimer::singleShot(0, this, &ParvaneAppDelegate::feedEditQueue);

    workspace_.indexDriver().startEmbeddingSchedule();

    QTimer::singleShot(0, this, &ParvaneAppDelegate::showMainWindowIfNeeded);
    // The window first: the helper check reads files and runs on a thread of its own once the window is up.
    QTimer::singleShot(0, this, &ParvaneAppDelegate::installMCPHelper);
    // Autostarted into the tray, the app waits to be asked; without a tray it must show itself.
    QTimer::singleShot(services_.platform.timings.windowCheckMs, this, [this] {
        if (!services_.platform.launchInBackground || !isResident()) showMainWindow();
    });

    installObservers();
    keyRouter_ = std::make_unique<KeyRouter>(*this);
    qApp->installEventFilter(keyRouter_.get());
    // Must come before installSettings, which wires an entry of the menu made here.
    installTray();
    installSettings();
}

void ParvaneAppDelegate::installMCPHelper() {
    // Two checks at once would write the same destination and stamp. Assigning the new future
    // would not prevent that, since the new thread starts before the old future is let go.
    if (helperCheck_.valid()) helperCheck_.wait();
    QPointer<ParvaneAppDelegate> self(this);
    // The worker gets copies of the paths and touches no member of the delegate; the weak pointer
    // is only carried through it.
    helperCheck_ = std::async(std::launch::async, [self, candidates = services_.platform.helperCandidates,
                                                   destination = services_.platform.helperDestination,
                                                   stamp = services_.platform.helperStamp] {
        const HelperInstaller::Outcome outcome = HelperInstaller::install(candidates, destination, stamp);
        // Posted to the application object, so the pointer is tested on the main thread, where the
        // delegate is destroyed too, and cannot go stale between test and emit. With the delegate
        // gone, the outcome is dropped.
        QMetaObject::invokeMethod(qApp, [self, outcome] {
            if (self) emit self->mcpHelperChecked(outcome);
        });
    });
}

void ParvaneAppDelegate::feedEditQueue() {
    if (!services_.editQueue) return;
    // The vaults are handed over anew on each feed, before the refresh, so a folder added to the
    // sidebar is taken in at the next tick at the latest.
    services_.editQueue->setVaults(workspace_.locationList().vaultsInSidebarOrder());
    services_.editQueue->startPolling();
    services_.editQueue->refresh();
}

void ParvaneAppDelegate::installObservers() {
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) updateActivationPolicy();
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ParvaneAppDelegate::updateActivationPolicy);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ParvaneAppDelegate::commitData);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // The destructor removes the filter again, for an app that ends without this signal;
        // removing one that is no longer installed does nothing.
        if (keyRouter_) qApp->removeEventFilter(keyRouter_.get());
        disconnect(themeObserver_);
    });
}

void ParvaneAppDelegate::installTray() {
    if (!services_.platform.tray || !services_.platform.tray->isAvailable()) return;
    if (services_.scratchpads && services_.shortcuts) {
        // The actions are kept by the menu, so each tests the weak pointer when chosen and does
        // nothing once the delegate is gone.
        QPointer<ParvaneAppDelegate> self(this);
        ScratchpadMenuBar::Actions actions;
        actions.newDocument = [self] {
            if (self) self->workspace_.documentTabs().newUntitledDocument();
        };
        actions.showWorkspace = [self] {
            if (self) self->bringMainWindowToFront();
        };
        actions.openDocument = [self] {
            if (self) self->workspace_.locationList().showOpenPanel();
        };
        actions.quit = [self] {
            if (self) self->quitAfterReview();
        };
        // Its "Settings…" is wired by installSettings.
        scratchpadMenuBar_ = std::make_unique<ScratchpadMenuBar>(*services_.scratchpads, *services_.shortcuts,
                                                                 std::move(actions));
    }
    connect(services_.platform.tray.get(), &TrayIcon::activated, this, &ParvaneAppDelegate::bringMainWindowToFront);
    // The menu is null when scratchpads or shortcuts are missing; activating the icon still brings
    // the main window forward.
    services_.platform.tray->show(trayMenu());
}

QMenu* ParvaneAppDelegate::trayMenu() const { return scratchpadMenuBar_ ? scratchpadMenuBar_->menu() : nullptr; }

bool ParvaneAppDelegate::isAppChord(QKeyCombination chord) const {
    // The router's own keys are asked first, as they need no menu to be built.
    if (KeyRouter::shortcutFor(chord.key(), chord.keyboardModifiers())) return true;
    // The menu bar's chords are the same in every window: one menu bar, built aside once, lists them.
    if (!menuChords_) {
        QSet<QKeyCombination> chords;
        // The bar and its menu live only for this block, and just the set of chords is kept. Empty
        // targets are enough: an action lists its shortcuts even while it is disabled.
        QMenuBar bar;
        MainMenu menu(bar, workspace_, bus_, preferences_, nullptr, MenuTargets{});
        // A std::function because it calls itself to go down into submenus, which a plain lambda
        // cannot do by name.
        const std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
            for (QAction* action : actions) {
                for (const QKeySequence& shortcut : action->shortcuts()) {
                    // Only the first step of a sequence counts: Ctrl+K, Ctrl+B would be entered as
                    // Ctrl+K, since that press is the one a global shortcut would take away.
                    // Entries and the chord asked about are normalized alike, or equal chords
                    // could fail to match.
                    if (!shortcut.isEmpty()) chords.insert(GlobalShortcutBackend::normalized(shortcut[0]));
                }
                if (action->menu()) collect(action->menu()->actions());
            }
        };
        collect(bar.actions());
        menuChords_ = std::move(chords);
    }
    return menuChords_->contains(GlobalShortcutBackend::normalized(chord));
}

bool ParvaneAppDelegate::isResident() const { return services_.platform.tray && services_.platform.tray->isAvailable(); }

void ParvaneAppDelegate::requestQuit() {
    if (quitRequested_) return;
    // Set before quitting, so a second request that arrives while the first is being carried out
    // returns at once.
    quitRequested_ = true;
    if (services_.platform.quit) services_.platform.quit();
}

void ParvaneAppDelegate::log(const QString& message) const {
    if (services_.platform.log) services_.platform.log(message);
}

}  // namespace ombrel
