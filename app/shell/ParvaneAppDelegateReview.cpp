// Files and folders from the system, the app's shortcuts, and the close and quit reviews.
#include "app/platform/GlobalShortcuts.h"
#include "app/settings/ScratchpadManager.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PaneKeys.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/shell/ParvaneSplitViewController.h"
#include "app/ui/AppBus.h"
#include "app/ui/QuickSwitcher.h"
#include "app/ui/WindowClassification.h"
#include "app/workspace/WorkspaceManager.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QFileInfo>
#include <QSessionManager>
#include <QThread>

#include <algorithm>

namespace ombrel {
namespace {

// While the app quits without questions: closes, as cancelled, every modal window and popup that is open or
// opens, and cancels a drag under way.
class QuestionDismisser final : public QObject {
public:
    QuestionDismisser() {
        qApp->installEventFilter(this);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && asks(window)) dismiss(window);
        }
        cancelDrag();
    }
    ~QuestionDismisser() override { qApp->removeEventFilter(this); }

    // A drag runs an event loop of its own until the button is released, and then drops: it ends now, as
    // Escape ends it, dropping nothing. Asked only while a drag object exists (a platform without cancelling
    // warns).
    static void cancelDrag() {
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        const bool dragging = std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
            return window->findChild<QDrag*>() != nullptr;
        });
        if (dragging) QDrag::cancel();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            // After the show, on the turn its own event loop takes.
            if (window->isWindow() && asks(window)) QTimer::singleShot(0, window, [window] { dismiss(window); });
        }
        return false;
    }

private:
    static bool asks(const QWidget* window) { return window->isModal() || window->windowType() == Qt::Popup; }
    // A message box without an escape button ignores a close; a rejected dialog always ends its loop.
    static void dismiss(QWidget* window) {
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        else window->close();
    }
};

// How often the quit looks again whether the code that asked a question has gone on.
constexpr int kUnwindCheckMs = 10;

}  // namespace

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
    closeDocumentWindows();
    QTimer::singleShot(0, this, &ParvaneAppDelegate::closeAuxiliaryWindows);
    hideToMenuBar();
}

// Reviewed already, or not to be reviewed at all: each closes without asking, the main window keeping its frame.
void ParvaneAppDelegate::closeDocumentWindows() {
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

void ParvaneAppDelegate::quitWithoutQuestions() {
    if (questionDismisser_) return;
    questionDismisser_ = std::make_unique<QuestionDismisser>();
    finishQuitWithoutQuestions();
}

void ParvaneAppDelegate::finishQuitWithoutQuestions() {
    // Inside a question's event loop the code that asked is still under way: it goes on first, with the question
    // cancelled, and the document it asked about is settled before the save.
    if (thread()->loopLevel() > 1) {
        QuestionDismisser::cancelDrag();  // one started since
        QTimer::singleShot(kUnwindCheckMs, this, &ParvaneAppDelegate::finishQuitWithoutQuestions);
        return;
    }
    // What no file holds yet is kept in the app's data folder first, as the saves may wait for a disk that does not
    // answer (a share gone, a disk pulled) until the desktop kills the app; a save that lands makes its kept file
    // redundant. A save that fails now has its notice closed as any question; the text it could not write stays
    // kept, against what the note holds by then, and comes back at the next start.
    DocumentTabs& tabs = workspace_.documentTabs();
    tabs.keepUnwrittenTexts();
    tabs.flushPendingAutosave();
    tabs.keepUnwrittenTexts();
    // Ctrl+Q's way out without its review; the quit itself closes every window, and one that refused would keep
    // the app running.
    closeDocumentWindows();
    closeAuxiliaryWindows();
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
    case AppShortcut::nextPane:
    case AppShortcut::previousPane:
        return window && window == mainWindow_ && splitViewController_;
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
    case AppShortcut::toggleAgentPanel: toggleAgentPanel(); break;
    case AppShortcut::nextPane:
    case AppShortcut::previousPane:
        if (splitViewController_)
            PaneKeys::moveKeyboard(*splitViewController_, bus_, shortcut == AppShortcut::nextPane);
        break;
    }
}

}  // namespace ombrel
