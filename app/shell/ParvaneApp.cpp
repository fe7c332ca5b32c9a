#include "app/shell/ParvaneApp.h"

#include "app/agent/ChatHistoryStore.h"
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AutoCategorizer.h"
#include "app/ai/AutoSaveCategorizer.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/KeyStore.h"
#include "app/platform/Updater.h"
#include "app/settings/ScratchpadManager.h"
#include "app/shell/AppVaultCategorizer.h"
#include "app/ui/SymbolTable.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"

#include <QNetworkAccessManager>
#include <QTimer>

namespace ombrel {
namespace {

// The symbol font loads on a thread of its own while the workspace and the window are built, so that the first
// paint does not wait for it.
WorkspaceManager& loadSymbolsThenWorkspace(const ParvaneApp::Environment& environment) {
    SymbolTable::loadFontInBackground();
    return environment.workspace();
}

// So does the agent's stored conversation, which the first window shows when its panel is open.
std::shared_ptr<ChatHistoryStore> prefetchedChatHistory() {
    auto history = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
    history->prefetch();
    return history;
}

}  // namespace

ParvaneApp::Environment ParvaneApp::Environment::production(bool launchInBackground) {
    Environment e;
    e.workspace = []() -> WorkspaceManager& { return WorkspaceManager::shared(); };
    e.trimLog = [] { DiagnosticLog::trimIfNeeded(); };
    e.log = [](const QString& message) { DiagnosticLog::log(message.toStdString()); };
    e.makeUpdater = [](Preferences& preferences) { return Updater::create(preferences); };
    e.makeShortcuts = [](Preferences& preferences) {
        return std::make_unique<GlobalShortcuts>(preferences, GlobalShortcutBackend::create());
    };
    e.scratchpadServices = [] { return ScratchpadServices::production(); };
    e.shellServices = [launchInBackground] {
        ShellServices services = ShellServices::production();
        services.launchInBackground = launchInBackground;
        return services;
    };
    return e;
}

ParvaneApp::ParvaneApp(Environment environment)
    : chatHistory_(prefetchedChatHistory()), workspace_(loadSymbolsThenWorkspace(environment)) {
    Preferences& preferences = *workspace_.services().preferences;
    shortcuts_ = environment.makeShortcuts
                     ? environment.makeShortcuts(preferences)
                     : std::make_unique<GlobalShortcuts>(preferences, GlobalShortcutBackend::create());
    for (const char* name : {GlobalShortcuts::kNewScratchpad, GlobalShortcuts::kAskOmbrel}) {
        shortcuts_->define(QString::fromUtf8(name), GlobalShortcuts::defaultBinding(QString::fromUtf8(name)));
    }
    scratchpads_ = std::make_unique<ScratchpadManager>(
        *workspace_.services().preferences, workspace_.documentTabs(), *shortcuts_,
        environment.scratchpadServices ? environment.scratchpadServices() : ScratchpadServices::production());
    makeAiFeatures(environment);
    environment.trimLog();
    environment.log(QStringLiteral("App launched"));
    updater_ = environment.makeUpdater(*workspace_.services().preferences);
    updater_->start();
    ShellServices services = environment.shellServices();
    services.updater = updater_.get();
    services.shortcuts = shortcuts_.get();
    services.scratchpads = scratchpads_.get();
    if (!services.chatHistory) services.chatHistory = chatHistory_;
    // One keyring and one network manager in the app: the agent panel, the settings window and onboarding use the
    // AI features' own, and the settings window starts the AI features' categoriser.
    shareAiServices(services);
    // The keyring may take a while (or ask to be unlocked): the key is read now, before the agent panel wants it.
    services.keyStore->read(QString::fromLatin1(KeyStore::kAnthropicAccount), [](const auto&) {});
    delegate_ = std::make_unique<ParvaneAppDelegate>(workspace_, std::move(services));
}

// A quit right after launch must not leave the font thread using an application that is being torn down.
ParvaneApp::~ParvaneApp() {
    SymbolTable::finishBackgroundLoad();
    // The delegate's windows and menus go before the scratchpads and shortcuts they use.
    delegate_.reset();
    // Requests in flight end before the network manager they run on.
    autoSaveCategorizer_.reset();
    vaultCategorizer_.reset();
    autoCategorizer_.reset();
    askManager_.reset();
    askModel_.reset();
}

void ParvaneApp::finishLaunchingWhenRunning(const QStringList& paths, const QString& command) {
    QTimer::singleShot(0, delegate_.get(), [delegate = delegate_.get(), shortcuts = shortcuts_.get(), paths, command] {
        delegate->applicationDidFinishLaunching();
        // The launch shows its window on the next turn; the paths are opened once it has painted.
        QTimer::singleShot(0, delegate, [delegate, shortcuts, paths, command] {
            delegate->afterMainWindowPainted([delegate, shortcuts, paths, command] {
                if (!paths.isEmpty()) delegate->handleOpenedURLs(paths);
                if (!command.isEmpty()) shortcuts->activate(command);
            });
        });
    });
}

}  // namespace ombrel
