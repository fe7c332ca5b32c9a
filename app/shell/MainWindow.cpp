/*
 * Gives the document window its size rules, its close handshake and its file drops. A close is put
 * to the review first; only a yes stores the frame and announces the closing. Drags and drops go
 * through one filter for local paths, and what passes leaves as a single signal. The frame is
 * saved and read back under the window's object name, so the two must keep the same key.
 */
#include "app/shell/MainWindow.h"

#include "app/platform/Preferences.h"
#include "app/shell/MainMenuBar.h"
#include "app/ui/WindowClassification.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStyle>

namespace ombrel {
namespace {

// Local files and folders only; anything else dropped is not ours to open.
QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    return paths;
}

}  // namespace

MainWindow::MainWindow(WindowCloseReview& review, Preferences& preferences)
    : review_(review), preferences_(preferences) {
    setObjectName(WindowClassification::kMainWindowName);
    WindowClassification::setRole(this, WindowRole::document);
    setWindowTitle(QStringLiteral("Ombrel"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setAcceptDrops(true);
    setMenuBar(new MainMenuBar(this));
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // The window grows when its panes need more room than it has (the agent panel opened beside a wide document,
    // say), instead of squeezing them.
    if (event->type() == QEvent::LayoutRequest) {
        // The fixed minimum is the floor: a hint of 1100 x 300 gives 1100 x 400. When the panes
        // need less again, the minimum falls back with them.
        const QSize needed = minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight));
        if (needed != minimumSize()) setMinimumSize(needed);
    }
    return handled;
}

void MainWindow::placeOnScreen() {
    resize(kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    // Runs after the default placement, which therefore stands when no frame is stored or the
    // stored bytes cannot be restored.
    if (const std::optional<QByteArray> frame = preferences_.bytes(WindowClassification::kMainWindowName)) {
        restoreGeometry(*frame);
    }
}

void MainWindow::saveFrame() { preferences_.setBytes(WindowClassification::kMainWindowName, saveGeometry()); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!review_.windowMayClose()) {
        event->ignore();
        return;
    }
    saveFrame();
    event->accept();
    emit closing(this);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only where the drag was accepted, so web links alone are refused here.
    // One local path among them is enough; dropEvent then leaves the links out.
    if (!localPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit pathsDropped(paths);
}

}  // namespace ombrel
