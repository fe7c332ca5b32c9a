// The app object and the app's one place of assembly. Its constructor builds every part once, in this order, and
// hands each consumer only what it uses: the home of the work off the main thread (held: the launch's deferred
// work waits for the first window), the bus of announcements between panes, the workspace (with its
// preferences, which restores the sidebar's folders, recent files and last document), the global shortcuts and the
// scratchpad manager (which registers the "newScratchpad" handler), the key store, the network manager and the LLM
// endpoint, the AI features (the Ask manager, which registers the "askOmbrel" handler, the categoriser and the
// after-save categoriser), the diagnostic log's trim, "App launched", the software updater, the agent's services and
// the approval queue, the document views with the inline AI commands and the exporter, and last the delegate, which
// takes over once the event loop runs.
// Every part is owned here, once; the parts go in the reverse order, so nothing outlives what it points at. At quit
// the background work is stopped first (its waiting work dropped, its running work asked to stop and waited for),
// so no worker is left using a part, or a static of the process, that is being taken down; a page render still
// running a moment later is let go (it uses no part of the app), and main ends the process without its statics'
// teardown while it runs.
#pragma once

#include "app/agent/LlmEndpoint.h"
#include "app/platform/BackgroundWork.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/ui/AppBus.h"
#include "core/sys/URLFetcher.h"

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace ombrel {

class AiInlineCommands;
class ApprovalQueueProposals;
class AskOmbrelManager;
class ChatHistoryStore;
class AskOmbrelModel;
class AppVaultCategorizer;
class AutoCategorizer;
class AutoSaveCategorizer;
class EditApprovalQueue;
class GlobalShortcuts;
class KeyStore;
class ScratchpadManager;
struct ScratchpadServices;
class Updater;
class WikiLinkCompletionManager;

class ParvaneApp {
public:
    // What differs between the real app and a test's: each part left unset is the real one.
    struct Environment {
        // A workspace the caller owns, which outlives the app; none: the app builds the real one and owns it.
        std::function<WorkspaceManager&()> workspace;
        std::function<void()> trimLog;
        std::function<void(const QString&)> log;
        std::function<std::unique_ptr<Updater>(Preferences&)> makeUpdater;
        // The shortcut layer over the platform's backend; tests pass the fake one.
        std::function<std::unique_ptr<GlobalShortcuts>(Preferences&)> makeShortcuts;
        std::function<ScratchpadServices()> scratchpadServices;
        // The app's one keyring, for the AI features and the delegate's agent panel, settings window and
        // onboarding alike; tests pass the in-memory store.
        std::function<std::unique_ptr<KeyStore>()> makeKeyStore;
        // Where the LLM service and the page reader are: the real addresses, or loopback servers in a test.
        LlmEndpoint llmEndpoint = LlmEndpoint::production();
        URLFetcher pageReader;
        // The desktop the shell reaches (tray, colour scheme, helper, quit, login item, panels).
        std::function<ShellPlatform()> shellPlatform;
        bool launchInBackground = false;  // autostarted into the tray

        // The real app; `launchInBackground` when autostarted into the tray.
        static Environment production(bool launchInBackground);
    };

    explicit ParvaneApp(Environment environment);
    ~ParvaneApp();
    ParvaneApp(const ParvaneApp&) = delete;
    ParvaneApp& operator=(const ParvaneApp&) = delete;

    WorkspaceManager& workspace() const { return workspace_; }
    BackgroundWork& background() { return background_; }
    AppBus& bus() { return bus_; }
    ParvaneAppDelegate& delegate() const { return *delegate_; }
    Updater& updater() const { return *updater_; }
    GlobalShortcuts& shortcuts() const { return *shortcuts_; }
    ScratchpadManager& scratchpads() const { return *scratchpads_; }
    KeyStore& keyStore() const { return *keyStore_; }
    AskOmbrelManager& askManager() const { return *askManager_; }
    // The one categoriser of the process; the settings window starts its passes and shows its state.
    AutoCategorizer& autoCategorizer() const { return *autoCategorizer_; }
    // The one approval queue: the editors' proposal reviews, the agent panel's list and the launch's feed.
    EditApprovalQueue& approvalQueue() const { return *approvalQueue_; }

    // Runs the delegate's launch sequence on the event loop's first turn, then, once the first window has painted,
    // starts the work the launch held (BackgroundWork::startHeldWork: the restored folders' watches, trees and
    // passes, the keyring's first read), opens `paths` as if the system had handed them over and runs `command` (a
    // global shortcut's name) once.
    void finishLaunchingWhenRunning(const QStringList& paths, const QString& command = {});

private:
    void makeAiFeatures(Environment& environment);
    ShellServices shellServices(Environment& environment);

    // Made first and gone last; stopped before anything else goes.
    BackgroundWork background_{BackgroundWork::Launch::held};
    std::function<void(const QString&)> log_;  // the diagnostic log, or the test's
    // The announcements between the panes of every window: made before and gone after all that post or hear.
    AppBus bus_;
    // Read ahead from the first moment, before the workspace (see the constructor).
    std::shared_ptr<ChatHistoryStore> chatHistory_;
    std::unique_ptr<WorkspaceManager> ownWorkspace_;  // none when the caller lends one
    WorkspaceManager& workspace_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    std::unique_ptr<ScratchpadManager> scratchpads_;
    std::unique_ptr<KeyStore> keyStore_;
    // Every request of the app runs on it: it goes after all of them.
    std::unique_ptr<QNetworkAccessManager> network_;
    LlmEndpoint llmEndpoint_ = LlmEndpoint::production();
    std::unique_ptr<AskOmbrelModel> askModel_;
    std::unique_ptr<AskOmbrelManager> askManager_;
    std::unique_ptr<AutoCategorizer> autoCategorizer_;
    std::unique_ptr<AppVaultCategorizer> vaultCategorizer_;
    std::unique_ptr<AutoSaveCategorizer> autoSaveCategorizer_;
    std::unique_ptr<Updater> updater_;
    std::shared_ptr<EditApprovalQueue> approvalQueue_;
    std::unique_ptr<ApprovalQueueProposals> pendingProposals_;
    std::shared_ptr<AiInlineCommands> inlineCommands_;
    std::unique_ptr<WikiLinkCompletionManager> completion_;
    std::unique_ptr<ParvaneAppDelegate> delegate_;
};

}  // namespace ombrel
