// "Auto-Link Vault…": the one Auto-Link state of the run and its window, bound to the workspace.
#include "app/navigation/AutoLinkActions.h"
#include "app/platform/CoreConversions.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/ui/AppBus.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"

#include <QEvent>
#include <QPointer>

namespace ombrel {

namespace {

// Closed by the user (Escape, its close button), the window hands the keyboard to the shown note's editor, as every
// panel shown over the document does. A window taken down with the app sees no close event, so nothing runs then.
class KeyboardBackOnClose : public QObject {
public:
    KeyboardBackOnClose(QWidget* window, QWidget* mainWindow, AppBus& bus)
        : QObject(window), mainWindow_(mainWindow), bus_(bus) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close && event->isAccepted() && mainWindow_ && mainWindow_->isVisible()) {
            emit bus_.keyboardToDocument();
            mainWindow_->activateWindow();
        }
        return false;
    }

private:
    QPointer<QWidget> mainWindow_;
    AppBus& bus_;
};

}  // namespace

AutoLinkState& ParvaneAppDelegate::autoLinkState() {
    if (autoLinkState_) return *autoLinkState_;
    autoLinkState_ = std::make_unique<AutoLinkState>(*workspace_.services().background);
    // Remove Location takes the folder's rows out of the list at once: its notes are no longer ours to link.
    const auto keepOpenVaults = [this] {
        QStringList roots;
        for (const auto& vault : workspace_.locationList().vaultsInSidebarOrder())
            roots << toQString(vault->rootURL());
        autoLinkState_->keepVaults(roots);
    };
    keepOpenVaults();
    connect(&workspace_.locationList(), &LocationList::locationsChanged, autoLinkState_.get(),
            keepOpenVaults);
    return *autoLinkState_;
}

QWidget* ParvaneAppDelegate::openAutoLinkPanel() {
    AutoLinkState& state = autoLinkState();
    state.scan(workspace_.locationList().vaultsInSidebarOrder());
    // A second window would only show the same list again, and hide the first behind it.
    if (autoLinkWindow_) {
        autoLinkWindow_->show();
        autoLinkWindow_->raise();
        autoLinkWindow_->activateWindow();
        return autoLinkWindow_;
    }
    autoLinkWindow_ = AutoLinkView::openWindow(state, autoLinkActions(workspace_), mainWindow_);
    new KeyboardBackOnClose(autoLinkWindow_, mainWindow_, bus_);
    return autoLinkWindow_;
}

}  // namespace ombrel
