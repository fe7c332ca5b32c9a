#include "app/shell/ParvaneApp.h"

#include "app/agent/AnthropicClient.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatToolExecutor.h"
#include "app/ai/AskOmbrelManager.h"
#include "app/ai/AskOmbrelModel.h"
#include "app/ai/AutoCategorizer.h"
#include "app/ai/AutoSaveCategorizer.h"
#include "app/editor/EditApprovalQueue.h"
#include "app/editor/EditorView.h"
#include "app/editor/WikiLinkCompletionManager.h"
#include "app/navigation/QuickSwitcherManager.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/GlobalShortcuts.h"
#include "app/platform/KeyStore.h"
#include "app/platform/SpellChecker.h"
#include "app/platform/Updater.h"
#include "app/preview/ActiveDocumentExporter.h"
#include "app/preview/OutlineView.h"
#include "app/preview/PreviewView.h"
#include "app/settings/ScratchpadManager.h"
#include "app/shell/AiInlineCommands.h"
#include "app/shell/AppVaultCategorizer.h"
#include "app/shell/ApprovalQueueProposals.h"
#include "app/ui/SymbolTable.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DataPaths.h"
#include "core/sys/DiagnosticLog.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QTimer>

namespace ombrel {
namespace {

// The symbol font loads on a thread of its own while the workspace and the window are built, so that the first
// paint does not wait for it. The workspace is the caller's when it lends one; the app's own works on the app's
// background work, whose launch work waits for the first window (finishLaunchingWhenRunning).
WorkspaceManager& loadSymbolsThenWorkspace(const ParvaneApp::Environment& environment, BackgroundWork& background,
                                           std::unique_ptr<WorkspaceManager>& own) {
    SymbolTable::loadFontInBackground();
    if (environment.workspace) return environment.workspace();
    WorkspaceServices services = WorkspaceServices::production();
    services.background = &background;
    own = std::make_unique<WorkspaceManager>(std::move(services));
    return *own;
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
    e.launchInBackground = launchInBackground;
    return e;
}

ParvaneApp::ParvaneApp(Environment environment)
    : chatHistory_(prefetchedChatHistory()),
      workspace_(loadSymbolsThenWorkspace(environment, background_, ownWorkspace_)) {
    Preferences& preferences = *workspace_.services().preferences;
    shortcuts_ = environment.makeShortcuts
                     ? environment.makeShortcuts(preferences)
                     : std::make_unique<GlobalShortcuts>(preferences, GlobalShortcutBackend::create());
    for (const char* name : {GlobalShortcuts::kNewScratchpad, GlobalShortcuts::kAskOmbrel}) {
        shortcuts_->define(QString::fromUtf8(name), GlobalShortcuts::defaultBinding(QString::fromUtf8(name)));
    }
    scratchpads_ = std::make_unique<ScratchpadManager>(
        background_, *workspace_.services().preferences, workspace_.documentTabs(), *shortcuts_,
        environment.scratchpadServices ? environment.scratchpadServices() : ScratchpadServices::production());
    makeAiFeatures(environment);
    if (environment.trimLog) environment.trimLog();
    else DiagnosticLog::trimIfNeeded();
    log_ = environment.log ? environment.log : [](const QString& line) { DiagnosticLog::log(toStdString(line)); };
    log_(QStringLiteral("App launched"));
    updater_ = environment.makeUpdater ? environment.makeUpdater(preferences) : Updater::create(preferences);
    updater_->start();
    delegate_ = std::make_unique<ParvaneAppDelegate>(workspace_, bus_, shellServices(environment));
}

void ParvaneApp::makeAiFeatures(Environment& environment) {
    keyStore_ = environment.makeKeyStore ? environment.makeKeyStore() : KeyStore::create();
    network_ = std::make_unique<QNetworkAccessManager>();
    llmEndpoint_ = environment.llmEndpoint;
    Preferences& preferences = *workspace_.services().preferences;
    askModel_.reset(AskOmbrelModel::forWorkspace(workspace_.locationList(), workspace_.documentTabs(), *keyStore_,
                                                 *network_, llmEndpoint_, background_, nullptr));
    askManager_ = std::make_unique<AskOmbrelManager>(*askModel_, shortcuts_.get());
    QObject::connect(askManager_.get(), &AskOmbrelManager::keyboardReturned, &bus_, &AppBus::keyboardToDocument);
    autoCategorizer_ = std::make_unique<AutoCategorizer>(preferences, *network_, llmEndpoint_);
    vaultCategorizer_ = std::make_unique<AppVaultCategorizer>(*autoCategorizer_);
    autoSaveCategorizer_.reset(
        AutoSaveCategorizer::install(workspace_.locationList(), workspace_.documentTabs(), preferences, *keyStore_,
                                     *network_, llmEndpoint_, nullptr));
}

// What the delegate and everything it builds (the settings window, the agent panels, the document area) use.
ShellServices ParvaneApp::shellServices(Environment& environment) {
    ShellServices s;
    s.platform = environment.shellPlatform ? environment.shellPlatform() : ShellPlatform::production();
    s.platform.launchInBackground = environment.launchInBackground;
    s.shortcuts = shortcuts_.get();
    s.scratchpads = scratchpads_.get();

    // The LLM client for a key: the agent chat's, and the key check's of the settings window and onboarding.
    const KeyValidator::ClientFactory makeClient = [endpoint = llmEndpoint_,
                                                    network = network_.get()](const QString& key) {
        return std::unique_ptr<LlmClient>(std::make_unique<AnthropicClient>(key, endpoint, network));
    };

    approvalQueue_ = std::make_shared<EditApprovalQueue>();
    s.editQueue = approvalQueue_;
    pendingProposals_ = std::make_unique<ApprovalQueueProposals>(approvalQueue_);
    s.pendingProposals = pendingProposals_.get();
    s.agent.keyStore = keyStore_.get();
    s.agent.makeClient = makeClient;
    s.agent.fetcher = environment.pageReader;
    s.agent.history = chatHistory_;
    s.agent.executor = std::make_shared<ChatToolExecutor>(background_);

    // Placed against the main window, which the delegate makes later.
    s.quickSwitcher = std::make_shared<QuickSwitcherManager>(
        workspace_, bus_, [this]() -> QWidget* { return delegate_ ? delegate_->mainWindow() : nullptr; });

    inlineCommands_ = std::make_shared<AiInlineCommands>(*keyStore_, makeClient);
    completion_ = std::make_unique<WikiLinkCompletionManager>();
    s.documentViews = std::make_shared<DocumentViewFactory>();
    EditorView::registerWith(*s.documentViews, EditorServices{SpellChecker::create(), inlineCommands_, approvalQueue_,
                                                              completion_.get()});
    OutlineView::registerWith(*s.documentViews);
    PreviewView::registerWith(*s.documentViews);
    s.documentExporter = std::make_shared<ActiveDocumentExporter>(workspace_.documentTabs(), *workspace_.services().preferences,
                                                                  *workspace_.services().background,
                                                                  PDFExporterServices::production());
    s.documentViews->setExporter(s.documentExporter);

    SettingsServices& settings = s.settings;
    settings.locations = &workspace_.locationList();
    settings.documents = &workspace_.documentTabs();
    settings.preferences = workspace_.services().preferences.get();
    settings.shortcuts = shortcuts_.get();
    settings.updater = updater_.get();
    settings.loginItem = s.platform.loginItem.get();
    settings.keyStore = keyStore_.get();
    settings.categorizer = vaultCategorizer_.get();
    settings.keyCheckClient = makeClient;
    settings.helperPath = s.platform.helperDestination;
    settings.bundleId = QString::fromLatin1(sys::kDefaultBundleId);
    settings.hostEnvironment = s.platform.hostEnvironment;
    settings.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    settings.folderPanel = s.platform.folderPanel;
    settings.background = &background_;
    return s;
}

// No work off the main thread outlives the quit: what waits is dropped, what runs (an embedding pass of a large
// vault, say) is asked to stop and waited for, before any part it may use goes, and before the process's exit
// handlers run; only a page render, or a print going to its queue, still running a moment later is let go, and the
// process then ends without its exit handlers (main). A quit right after launch must not leave the font thread
// using an application that is being torn down either.
ParvaneApp::~ParvaneApp() {
    background_.stop();
    const QStringList letGo = background_.lanesLetGo();
    if (!letGo.isEmpty())
        log_(QStringLiteral("Work still running at quit was left (%1): ending without waiting").arg(letGo.join(", ")));
    SymbolTable::finishBackgroundLoad();
    // The delegate's windows and menus first, and with the pointer already cleared, as the quick switcher asks for
    // the main window through it. The rest go in the reverse order of their making: the requests in flight before
    // the network manager they run on, the workspace last.
    delegate_.reset();
}

void ParvaneApp::finishLaunchingWhenRunning(const QStringList& paths, const QString& command) {
    // The keyring may take a while (or ask to be unlocked): the key is asked for now, before the agent panel wants
    // it, but the keyring's library loads and answers on the GUI thread, so this read and the agent panel's wait
    // for the launch work.
    keyStore_->startReadsAfterLaunch(background_);
    keyStore_->read(QString::fromLatin1(KeyStore::kAnthropicAccount), [](const auto&) {});
    QTimer::singleShot(0, delegate_.get(), [this, paths, command] {
        delegate_->applicationDidFinishLaunching();
        // The launch shows its window on the next turn; the work the launch held starts, and the paths are opened,
        // once it has painted.
        QTimer::singleShot(0, delegate_.get(), [this, paths, command] {
            delegate_->afterMainWindowPainted([this, paths, command] {
                background_.startHeldWork();
                if (!paths.isEmpty()) delegate_->handleOpenedURLs(paths);
                if (!command.isEmpty()) shortcuts_->activate(command);
            });
        });
    });
}

}  // namespace ombrel
