#include "app/shell/ParvaneApp.h"

#include "app/platform/Updater.h"
#include "app/ui/SymbolTable.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"

#include <QTimer>

namespace ombrel {
namespace {

// The symbol font loads on a thread of its own while the workspace and the window are built, so that the first
// paint does not wait for it.
WorkspaceManager& loadSymbolsThenWorkspace(const ParvaneApp::Environment& environment) {
    SymbolTable::loadFontInBackground();
    return environment.workspace();
}

}  // namespace

ParvaneApp::Environment ParvaneApp::Environment::production(bool launchInBackground) {
    Environment e;
    e.workspace = []() -> WorkspaceManager& { return WorkspaceManager::shared(); };
    e.trimLog = [] { DiagnosticLog::trimIfNeeded(); };
    e.log = [](const QString& message) { DiagnosticLog::log(message.toStdString()); };
    e.makeUpdater = [](Preferences& preferences) { return Updater::create(preferences); };
    e.shellServices = [launchInBackground] {
        ShellServices services = ShellServices::production();
        services.launchInBackground = launchInBackground;
        return services;
    };
    return e;
}

// The scratchpad and Ask managers, which register the global shortcuts, join here before the workspace when
// their subsystems land.
ParvaneApp::ParvaneApp(Environment environment) : workspace_(loadSymbolsThenWorkspace(environment)) {
    environment.trimLog();
    environment.log(QStringLiteral("App launched"));
    updater_ = environment.makeUpdater(*workspace_.services().preferences);
    updater_->start();
    ShellServices services = environment.shellServices();
    services.updater = updater_.get();
    delegate_ = std::make_unique<ParvaneAppDelegate>(workspace_, std::move(services));
}

// A quit right after launch must not leave the font thread using an application that is being torn down.
ParvaneApp::~ParvaneApp() { SymbolTable::finishBackgroundLoad(); }

void ParvaneApp::finishLaunchingWhenRunning(const QStringList& paths) {
    QTimer::singleShot(0, delegate_.get(), [delegate = delegate_.get(), paths] {
        delegate->applicationDidFinishLaunching();
        if (!paths.isEmpty()) delegate->handleOpenedURLs(paths);
    });
}

}  // namespace ombrel
