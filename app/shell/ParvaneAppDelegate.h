// The app's delegate: everything of the shell that is built in code. It runs the launch sequence (the edit-queue
// feed, the start of the workspace's embedding schedule, the first window, then the helper check off the GUI
// thread, the key router), owns the main window with its split view, answers files, folders and commands handed over by later
// launches, reviews unsaved documents before windows close or the app quits, and keeps the app resident in the tray
// with the scratchpads' menu. The app object builds the parts and hands them over; their views, seams and signals
// meet here. Main thread only.
#pragma once

#include "app/agent/AgentSession.h"
#include "app/platform/ColorSchemeDetector.h"
#include "app/platform/LoginItem.h"
#include "app/platform/SingleInstance.h"
#include "app/platform/TrayIcon.h"
#include "app/shell/HelperInstaller.h"
#include "app/shell/KeyRouter.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/settings/SettingsServices.h"
#include "app/workspace/WorkspaceServices.h"

#include <QObject>
#include <QKeyCombination>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>

class QMenu;
class QSessionManager;

namespace ombrel {

class AppBus;
class AutoLinkState;
class DocumentExporter;
class PendingProposalSource;
class DocumentViewFactory;
class MainMenu;
class EditQueueFeedTarget;
class GlobalShortcuts;
class Preferences;
class QuickSwitcher;
class FolderPanel;
class ScratchpadManager;
class ScratchpadMenuBar;
class SettingsView;
class Updater;
class WorkspaceManager;

// The delays of the launch sequence and of the shell, in milliseconds.
struct LaunchTimings {
    int editQueueFeedMs = 2000;
    int windowCheckMs = 100;
    int onboardingDelayMs = 400;
    int activationCheckDelayMs = 200;
};

// What the shell reaches on the desktop: the tray, the colour scheme, the shipped and installed helper, the log,
// the real quit, the login item and the folder panels. Tests pass fakes.
struct ShellPlatform {
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<ColorSchemeDetector> colorScheme;
    QStringList helperCandidates;  // the shipped ParvaneMCP, first existing wins
    QString helperDestination;     // the installed one
    QString helperStamp;           // the installer's record of the last equal pair; none: always compare
    std::function<void(const QString&)> log;
    std::function<void()> quit;  // ends the event loop
    LaunchTimings timings;
    bool launchInBackground = false;  // autostart: stay in the tray until asked
    // For the settings window, onboarding and the welcome screen: the login item, the folder panels and where host
    // detection looks.
    std::unique_ptr<LoginItem> loginItem;
    std::function<std::unique_ptr<FolderPanel>(QWidget* parent)> folderPanel;
    MCPIntegration::Environment hostEnvironment;

    static ShellPlatform production();
};

// What the delegate is handed by the app object, which owns everything named here by pointer and outlives the
// delegate.
struct ShellServices {
    ShellPlatform platform;
    // Without them the tray has no menu and commands from later launches do nothing.
    GlobalShortcuts* shortcuts = nullptr;
    ScratchpadManager* scratchpads = nullptr;
    std::shared_ptr<EditQueueFeedTarget> editQueue;
    std::shared_ptr<QuickSwitcher> quickSwitcher;
    // The document area's editor, preview and outline column, with the exporter set.
    std::shared_ptr<DocumentViewFactory> documentViews;
    std::shared_ptr<DocumentExporter> documentExporter;  // none: PDF export and printing stay disabled
    // The settings window's, the onboarding sheet's and the welcome screen's, "Check for Updates…" included.
    SettingsServices settings;
    // Each agent panel's session gets a copy; its vaults are the workspace's in sidebar order.
    AgentServices agent;
    PendingProposalSource* pendingProposals = nullptr;  // none: no proposals are listed
};

class ParvaneAppDelegate final : public QObject, public ShortcutHandler, public WindowCloseReview {
    Q_OBJECT
public:
    // `bus` carries the announcements between the panes of every window; it outlives the delegate.
    ParvaneAppDelegate(WorkspaceManager& workspace, AppBus& bus, ShellServices services, QObject* parent = nullptr);
    ~ParvaneAppDelegate() override;

    // ---- Launch sequence and timers
    void applicationDidFinishLaunching();
    // Checks the installed helper on a thread of the pool; mcpHelperChecked reports the outcome.
    void installMCPHelper();
    void feedEditQueue();

    // ---- Main window
    void showMainWindow();
    void applyTheme();
    // The agent panel of a new main window.
    QWidget* makeAgentPanel();
    void presentOnboarding(QWidget* window);
    // "Show Welcome…": without a main window nothing happens and the onboarding flag stays.
    void showWelcomeAgain();
    // Answers the menu bar's requests: its shortcut items, "Show Welcome…" and "Auto-Link Vault…".
    void wireMenu(MainMenu& menu);
    // "Auto-Link Vault…": scans the vaults in sidebar order and shows the one window on the one Auto-Link state,
    // opening it when it is not open and bringing it to the front when it is.
    QWidget* openAutoLinkPanel();
    AutoLinkState& autoLinkState();
    void mainWindowWillClose(MainWindow* window);
    void mainWindowDidClose();
    MainWindow* mainWindow() const { return mainWindow_; }
    ParvaneSplitViewController* splitViewController() const { return splitViewController_; }
    QWidget* onboardingSheet() const { return onboardingSheet_; }

    // ---- Settings window (ParvaneAppDelegateSettings.cpp)
    // Shows the one settings window, made on first use, with every state read again.
    void showSettingsWindow();
    SettingsView* settingsWindow() const;
    // What the settings window, the onboarding sheet and the welcome screen reach.
    SettingsServices settingsServices() const;

    // ---- Window and activation helpers
    QList<QWidget*> mainDocumentWindows() const;
    bool hasVisibleDocumentWindow() const;
    // A launch in the foreground gets its window on the first turn of the event loop, before the 0.1 s check.
    void showMainWindowIfNeeded();
    // Runs `then` on a turn after the main window's first paint, or on the next turn when no window is up (a launch
    // into the tray): a note named on the command line may take seconds to load, and the window comes first.
    void afterMainWindowPainted(std::function<void()> then);
    void bringMainWindowToFront();
    // With no document window left: the app stays in the tray, or quits when there is no tray.
    void hideToMenuBar();
    bool closeReview();
    bool windowMayClose() override { return closeReview(); }
    void saveSidebarVisible(bool visible);
    void toggleSidebar();
    // Shows the chat pane with the keyboard in its field, or hides it, the keyboard it had going to the document.
    void toggleAgentPanel();
    bool isResident() const;

    // ---- Files, folders and reopen from the system
    void handleOpenedURLs(const QStringList& paths);
    bool applicationShouldHandleReopen();
    void handleLaunchRequest(const LaunchRequest& request);

    // ---- Quit and close reviews
    void runQuitShortcutReview();
    void closeAuxiliaryWindows();
    void updateActivationPolicy();
    // The tray's "Quit Ombrel": the termination review, then the real quit.
    void quitAfterReview();
    // The quit the system asks for (a logout, a shut-down, a kill), with no one there to answer a question: every
    // open question, panel and menu is closed as cancelled, as is any that opens from then on, and a drag under way
    // ends dropping nothing; once the code that asked has gone on, the unsaved texts are kept in the data folder,
    // what autosave would save is saved, the main window's frame is kept and the app quits (its object then stops
    // the background work). Asked again meanwhile, it goes on as it was. No window asks to be reviewed from then on.
    void quitWithoutQuestions();
    void commitData(QSessionManager& manager);

    // ---- ShortcutHandler
    bool acceptsShortcut(AppShortcut shortcut, QWidget* window) override;
    void performShortcut(AppShortcut shortcut, QWidget* window) override;

    QMenu* trayMenu() const;
    ScratchpadMenuBar* scratchpadMenuBar() const { return scratchpadMenuBar_.get(); }
    // The chords of the menu bar and the key router, which the global shortcuts may not take.
    bool isAppChord(QKeyCombination chord) const;
    const LaunchTimings& timings() const { return services_.platform.timings; }

    const ShellServices& services() const { return services_; }

signals:
    void mainWindowShown();
    void mcpHelperChecked(HelperInstaller::Outcome outcome);

private:
    void installObservers();
    void installSettings();
    void installTray();
    void buildMenus(MainWindow& window);
    void requestQuit();
    void closeDocumentWindows();
    void finishQuitWithoutQuestions();
    void log(const QString& message) const;

    WorkspaceManager& workspace_;
    AppBus& bus_;
    Preferences& preferences_;
    ShellServices services_;

    QTimer editQueueTimer_;
    std::future<void> helperCheck_;
    std::unique_ptr<KeyRouter> keyRouter_;
    std::unique_ptr<ScratchpadMenuBar> scratchpadMenuBar_;
    std::unique_ptr<AutoLinkState> autoLinkState_;  // for the whole run
    QPointer<QWidget> autoLinkWindow_;              // while it is open
    mutable std::optional<QSet<QKeyCombination>> menuChords_;
    QMetaObject::Connection themeObserver_;

    bool isProgrammaticallyClosingWindows_ = false;
    bool mainWindowEverShown_ = false;
    bool quitRequested_ = false;
    std::unique_ptr<QObject> questionDismisser_;  // while quitting without questions
    bool filterByTagObserved_ = false;
    std::optional<bool> appliedDark_;
    QPointer<MainWindow> mainWindow_;
    QPointer<ParvaneSplitViewController> splitViewController_;
    QPointer<QWidget> onboardingSheet_;
    std::unique_ptr<SettingsView> settingsWindow_;
};

}  // namespace ombrel
