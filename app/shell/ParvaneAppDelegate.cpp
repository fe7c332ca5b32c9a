#include "app/shell/ParvaneAppDelegate.h"

#include "app/platform/ColorSchemeDetector.h"
#include "app/platform/CoreConversions.h"
#include "app/platform/TrayIcon.h"
#include "app/shell/ShellSeams.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/PathUtil.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWindow>

namespace ombrel {
namespace {

ParvaneAppDelegate* currentDelegate = nullptr;

// The workspace asks the shell through this; it does nothing once the delegate is gone.
class DelegateShellHooks final : public ShellHooks {
public:
    explicit DelegateShellHooks(ParvaneAppDelegate* delegate) : delegate_(delegate) {}
    void bringMainWindowToFront() override {
        if (delegate_) delegate_->bringMainWindowToFront();
    }
    void showSidebarPane() override {
        if (delegate_ && delegate_->splitViewController()) delegate_->splitViewController()->setSidebarVisible(true, false);
    }

private:
    QPointer<ParvaneAppDelegate> delegate_;
};

}  // namespace

ShellServices ShellServices::production() {
    ShellServices s;
    s.editQueue = std::make_shared<PendingEditQueueStandIn>();
    s.quickSwitcher = std::make_shared<QuickSwitcherStandIn>();
    s.tray = TrayIcon::create();
    s.colorScheme = ColorSchemeDetector::create();
    s.helperCandidates = HelperInstaller::shippedHelperCandidates(QCoreApplication::applicationDirPath());
    s.helperDestination = HelperInstaller::installedHelperPath();
    s.embedMissing = [](const VaultIndex& index) { return index.embedMissing(); };
    s.log = [](const QString& message) { DiagnosticLog::log(toStdString(message)); };
    s.quit = [] { QCoreApplication::quit(); };
    return s;
}

ParvaneAppDelegate::ParvaneAppDelegate(WorkspaceManager& workspace, ShellServices services, QObject* parent)
    : QObject(parent),
      workspace_(workspace),
      preferences_(*workspace.services().preferences),
      services_(std::move(services)),
      shellHooks_(std::make_shared<DelegateShellHooks>(this)) {
    currentDelegate = this;
    workspace_.setShellHooks(shellHooks_);
    embeddingPool_.setMaxThreadCount(1);
    embeddingPool_.setThreadPriority(QThread::LowPriority);
    embeddingTimer_.setSingleShot(true);
    if (services_.colorScheme) connect(services_.colorScheme.get(), &ColorSchemeDetector::changed, this, &ParvaneAppDelegate::applyTheme);
}

ParvaneAppDelegate::~ParvaneAppDelegate() {
    if (keyRouter_) qApp->removeEventFilter(keyRouter_.get());
    embeddingPool_.waitForDone();
    if (mainWindow_) delete mainWindow_.data();
    if (currentDelegate == this) currentDelegate = nullptr;
}

ParvaneAppDelegate* ParvaneAppDelegate::current() { return currentDelegate; }

void ParvaneAppDelegate::applicationDidFinishLaunching() {
    installMCPHelper();

    editQueueTimer_.setInterval(services_.timings.editQueueFeedMs);
    connect(&editQueueTimer_, &QTimer::timeout, this, &ParvaneAppDelegate::feedEditQueue);
    editQueueTimer_.start();
    QTimer::singleShot(0, this, &ParvaneAppDelegate::feedEditQueue);

    scheduleEmbeddingPass(services_.timings.firstEmbeddingPassMs, QStringLiteral("initial"));

    QTimer::singleShot(0, this, &ParvaneAppDelegate::showMainWindowIfNeeded);
    // Autostarted into the tray, the app waits to be asked; without a tray it must show itself.
    QTimer::singleShot(services_.timings.windowCheckMs, this, [this] {
        if (!services_.launchInBackground || !isResident()) showMainWindow();
    });

    installObservers();
    keyRouter_ = std::make_unique<KeyRouter>(*this);
    qApp->installEventFilter(keyRouter_.get());
    installTray();
}

HelperInstaller::Outcome ParvaneAppDelegate::installMCPHelper() {
    return HelperInstaller::install(services_.helperCandidates, services_.helperDestination);
}

std::vector<std::shared_ptr<VaultIndex>> ParvaneAppDelegate::vaultsInSidebarOrder() const {
    std::vector<std::shared_ptr<VaultIndex>> ordered;
    for (const BookmarkedLocation& location : workspace_.locations()) {
        for (const auto& [id, index] : workspace_.vaultIndexes()) {
            if (id == location.id && index) ordered.push_back(index);
        }
    }
    return ordered;
}

void ParvaneAppDelegate::feedEditQueue() {
    if (!services_.editQueue) return;
    services_.editQueue->setVaults(vaultsInSidebarOrder());
    services_.editQueue->startPolling();
    services_.editQueue->refresh();
}

void ParvaneAppDelegate::scheduleEmbeddingPass(int delayMs, const QString& reason) {
    embeddingTimer_.disconnect();
    connect(&embeddingTimer_, &QTimer::timeout, this, [this, reason] {
        // The next periodic pass is counted from the end of this one.
        auto* once = new QMetaObject::Connection;
        *once = connect(this, &ParvaneAppDelegate::embeddingPassFinished, this, [this, once, reason](const QString& done) {
            if (done != reason) return;
            disconnect(*once);
            delete once;
            scheduleEmbeddingPass(services_.timings.embeddingPeriodMs, QStringLiteral("periodic"));
        });
        reindexEmbeddings(reason);
    });
    embeddingTimer_.start(delayMs);
}

void ParvaneAppDelegate::reindexEmbeddings(const QString& reason) {
    std::vector<std::shared_ptr<VaultIndex>> vaults = vaultsInSidebarOrder();
    if (vaults.empty()) {
        QMetaObject::invokeMethod(this, [this, reason] { emit embeddingPassFinished(reason); }, Qt::QueuedConnection);
        return;
    }
    QPointer<ParvaneAppDelegate> self(this);
    embeddingPool_.start([self, reason, vaults = std::move(vaults), embed = services_.embedMissing] {
        const EmbeddingCounts counts = embedAllVaults(vaults, embed);
        QMetaObject::invokeMethod(qApp, [self, reason, counts] {
            if (self) self->finishEmbeddingPass(reason, counts);
        }, Qt::QueuedConnection);
    });
}

ParvaneAppDelegate::EmbeddingCounts ParvaneAppDelegate::embedAllVaults(
    const std::vector<std::shared_ptr<VaultIndex>>& vaults, const std::function<std::int64_t(const VaultIndex&)>& embed) {
    EmbeddingCounts counts;
    for (const std::shared_ptr<VaultIndex>& index : vaults) {
        std::int64_t embedded = 0;
        try {
            embedded = embed(*index);
        } catch (...) {
            embedded = 0;  // the index logs its own failures
        }
        counts.emplace_back(toQString(sys::lastPathComponent(index->rootURL())), embedded);
    }
    return counts;
}

void ParvaneAppDelegate::finishEmbeddingPass(const QString& reason, const EmbeddingCounts& counts) {
    for (const auto& [folder, embedded] : counts) {
        if (embedded > 0) log(QStringLiteral("Embeddings (%1): embedded %2 files in %3").arg(reason).arg(embedded).arg(folder));
    }
    emit embeddingPassFinished(reason);
}

void ParvaneAppDelegate::installObservers() {
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) updateActivationPolicy();
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &ParvaneAppDelegate::updateActivationPolicy);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ParvaneAppDelegate::commitData);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (keyRouter_) qApp->removeEventFilter(keyRouter_.get());
        disconnect(themeObserver_);
    });
}

void ParvaneAppDelegate::installTray() {
    if (!services_.tray || !services_.tray->isAvailable()) return;
    trayMenu_ = std::make_unique<QMenu>();
    trayMenu_->addAction(QStringLiteral("Open Ombrel"), this, &ParvaneAppDelegate::bringMainWindowToFront);
    trayMenu_->addSeparator();
    trayMenu_->addAction(QStringLiteral("Quit Ombrel"), this, &ParvaneAppDelegate::quitAfterReview);
    connect(services_.tray.get(), &TrayIcon::activated, this, &ParvaneAppDelegate::bringMainWindowToFront);
    services_.tray->show(trayMenu_.get());
}

bool ParvaneAppDelegate::isResident() const { return services_.tray && services_.tray->isAvailable(); }

void ParvaneAppDelegate::requestQuit() {
    if (quitRequested_) return;
    quitRequested_ = true;
    if (services_.quit) services_.quit();
}

void ParvaneAppDelegate::log(const QString& message) const {
    if (services_.log) services_.log(message);
}

}  // namespace ombrel
