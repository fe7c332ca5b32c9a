// Files and folders from the system, the app's shortcuts, and the close and quit reviews.
#include "app/platform/GlobalShortcuts.h"
#include "app/settings/ScratchpadManager.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/ui/AppBus.h"
#include "app/ui/QuickSwitcher.h"
#include "app/ui/WindowClassification.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>

namespace ombrel {

void ParvaneAppDelegate::handleOpenedURLs(const QStringList& paths) {
    bool folderSeen = false;
    bool fileOpened = false;
    for (const QString& path : paths) {
        const FilePath url = FilePath::fromPath(path);
        if (QFileInfo(url.path()).isDir()) {
            const QList<BookmarkedLocation>& locations = workspace_.locationList().locations();
            const bool known = std::any_of(locations.begin(), locations.end(),
                                           [&](const BookmarkedLocation& location) { return location.url == url; });
            if (!known) workspace_.locationList().addLocation(url);
            folderSeen = true;
        } else if (workspace_.documentTabs().openFileInNewTab(url)) {
            fileOpened = true;
        }
    }
    if (folderSeen) {
        workspace_.locationList().revealSidebar();
        bringMainWindowToFront();
    } else if (fileOpened) {
        bringMainWindowToFront();
    }
}

bool ParvaneAppDelegate::applicationShouldHandleReopen() {
    if (!hasVisibleDocumentWindow()) bringMainWindowToFront();
    return true;
}

void ParvaneAppDelegate::handleLaunchRequest(const LaunchRequest& request) {
    if (!request.command.isEmpty()) {
        if (services_.shortcuts) services_.shortcuts->activate(request.command);
    } else if (request.isReopen()) applicationShouldHandleReopen();
    else handleOpenedURLs(request.paths);
}

void ParvaneAppDelegate::runQuitShortcutReview() {
    if (!workspace_.documentTabs().reviewUnsavedDocuments()) return;
    QList<QWidget*> documentWindows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (WindowClassification::isDocumentWindow(window) && WindowClassification::isVisibleOrMinimized(window)) {
            documentWindows << window;
        }
    }
    isProgrammaticallyClosingWindows_ = true;
    for (const QPointer<QWidget> window : documentWindows) {
        if (window) window->close();
    }
    isProgrammaticallyClosingWindows_ = false;
    QTimer::singleShot(0, this, &ParvaneAppDelegate::closeAuxiliaryWindows);
    hideToMenuBar();
}

void ParvaneAppDelegate::closeAuxiliaryWindows() {
    // Their text is not kept: hiding the app discards the scratchpads.
    if (services_.scratchpads) services_.scratchpads->closeAll();
    if (services_.quickSwitcher && services_.quickSwitcher->isVisible()) services_.quickSwitcher->hide();
}

void ParvaneAppDelegate::quitAfterReview() {
    if (!workspace_.documentTabs().confirmTermination()) return;
    if (mainWindow_) mainWindow_->saveFrame();
    requestQuit();
}

void ParvaneAppDelegate::commitData(QSessionManager& manager) {
    if (!manager.allowsInteraction()) return;
    const bool confirmed = workspace_.documentTabs().confirmTermination();
    manager.release();
    if (!confirmed) manager.cancel();
    else if (mainWindow_) mainWindow_->saveFrame();
}

bool ParvaneAppDelegate::acceptsShortcut(AppShortcut shortcut, QWidget* window) {
    switch (shortcut) {
    case AppShortcut::closeTab:
        return window && window == mainWindow_ && workspace_.documentTabs().activeDocumentID().has_value();
    case AppShortcut::toggleHiddenFiles:
        return WindowClassification::isMainDocumentWindow(window);
    default:
        return true;
    }
}

void ParvaneAppDelegate::performShortcut(AppShortcut shortcut, QWidget*) {
    switch (shortcut) {
    case AppShortcut::quit: runQuitShortcutReview(); break;
    case AppShortcut::closeTab:
        if (const std::optional<QUuid> active = workspace_.documentTabs().activeDocumentID())
            workspace_.documentTabs().closeDocument(*active);
        break;
    case AppShortcut::toggleHiddenFiles:
        workspace_.locationList().toggleShowHiddenFiles();
        break;
    case AppShortcut::toggleSidebar: toggleSidebar(); break;
    case AppShortcut::jumpToLine: emit bus_.jumpToLine(); break;
    case AppShortcut::editMode:
        workspace_.documentTabs().setCurrentViewMode(ViewMode::edit);
        break;
    case AppShortcut::previewMode:
        workspace_.documentTabs().setCurrentViewMode(ViewMode::preview);
        break;
    case AppShortcut::newTab:
        workspace_.documentTabs().newUntitledDocument();
        break;
    case AppShortcut::previousTab:
        workspace_.documentTabs().selectPreviousDocument();
        break;
    case AppShortcut::nextTab:
        workspace_.documentTabs().selectNextDocument();
        break;
    case AppShortcut::toggleOutline: emit bus_.toggleOutline(); break;
    case AppShortcut::toggleBacklinks: emit bus_.toggleBacklinks(); break;
    case AppShortcut::quickOpen:
        if (services_.quickSwitcher) services_.quickSwitcher->toggle();
        break;
    case AppShortcut::toggleAgentPanel:
        if (splitViewController_) splitViewController_->toggleAgentPanel();
        break;
    }
}

}  // namespace ombrel
