// The app object: built once at start-up, in this order: the workspace (which restores the sidebar's folders,
// recent files and last document), the global shortcuts, the scratchpad manager (which registers the
// "newScratchpad" handler) and the AI features (the Ask manager, which registers the "askOmbrel" handler, the
// categoriser and the after-save categoriser), the diagnostic log's trim, "App launched", the software updater;
// then the delegate, which takes over once the event loop runs.
#pragma once

#include "app/agent/LlmEndpoint.h"
#include "app/shell/ParvaneAppDelegate.h"

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ombrel {

class AskOmbrelManager;
class ChatHistoryStore;
class AskOmbrelModel;
class AppVaultCategorizer;
class AutoCategorizer;
class AutoSaveCategorizer;
class GlobalShortcuts;
class KeyStore;
class ScratchpadManager;
struct ScratchpadServices;
class Updater;

class ParvaneApp {
public:
    struct Environment {
        std::function<WorkspaceManager&()> workspace;
        std::function<void()> trimLog;
        std::function<void(const QString&)> log;
        std::function<std::unique_ptr<Updater>(Preferences&)> makeUpdater;
        std::function<ShellServices()> shellServices;
        // The shortcut layer over the platform's backend; tests pass the fake one.
        std::function<std::unique_ptr<GlobalShortcuts>(Preferences&)> makeShortcuts;
        std::function<ScratchpadServices()> scratchpadServices;
        // The app's one keyring and messages endpoint, for the AI features and the delegate's agent panel, settings
        // window and onboarding alike (they replace any the shell services name); tests pass the in-memory store and
        // the loopback server. The keyring's own store and the real address when unset.
        std::function<std::unique_ptr<KeyStore>()> makeKeyStore;
        std::optional<LlmEndpoint> llmEndpoint;

        // The real app; `launchInBackground` when autostarted into the tray.
        static Environment production(bool launchInBackground);
    };

    explicit ParvaneApp(Environment environment);
    ~ParvaneApp();

    WorkspaceManager& workspace() const { return workspace_; }
    ParvaneAppDelegate& delegate() const { return *delegate_; }
    Updater& updater() const { return *updater_; }
    GlobalShortcuts& shortcuts() const { return *shortcuts_; }
    ScratchpadManager& scratchpads() const { return *scratchpads_; }
    KeyStore& keyStore() const { return *keyStore_; }
    AskOmbrelManager& askManager() const { return *askManager_; }
    // The one categoriser of the process; the settings window starts its passes and shows its state.
    AutoCategorizer& autoCategorizer() const { return *autoCategorizer_; }

    // Runs the delegate's launch sequence on the event loop's first turn, then, once the first window has painted,
    // opens `paths` as if the system had handed them over and runs `command` (a global shortcut's name) once.
    void finishLaunchingWhenRunning(const QStringList& paths, const QString& command = {});

private:
    void makeAiFeatures(Environment& environment);
    void shareAiServices(ShellServices& services) const;

    // Read ahead from the first moment, before the workspace (see the constructor).
    std::shared_ptr<ChatHistoryStore> chatHistory_;
    WorkspaceManager& workspace_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    std::unique_ptr<ScratchpadManager> scratchpads_;
    // Shared with the delegate's services, which are torn down first.
    std::shared_ptr<KeyStore> keyStore_;
    std::shared_ptr<QNetworkAccessManager> network_;
    LlmEndpoint llmEndpoint_ = LlmEndpoint::production();
    std::unique_ptr<AskOmbrelModel> askModel_;
    std::unique_ptr<AskOmbrelManager> askManager_;
    std::unique_ptr<AutoCategorizer> autoCategorizer_;
    std::unique_ptr<AppVaultCategorizer> vaultCategorizer_;
    std::unique_ptr<AutoSaveCategorizer> autoSaveCategorizer_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<ParvaneAppDelegate> delegate_;
};

}  // namespace ombrel
