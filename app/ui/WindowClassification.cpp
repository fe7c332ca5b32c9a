/*
 * Stores a window's role as a dynamic property and reads it back, going by modality and window
 * flags when none was set. The document checks build on that role, adding the size and then the
 * name.
 */
#include "app/ui/WindowClassification.h"

#include <QVariant>
#include <QWidget>

namespace ombrel {
namespace {

constexpr const char* kRoleProperty = "ombrelWindowRole";

}  // namespace

void WindowClassification::setRole(QWidget* window, WindowRole role) {
    window->setProperty(kRoleProperty, static_cast<int>(role));
}

WindowRole WindowClassification::role(const QWidget* window) {
    const QVariant stored = window->property(kRoleProperty);
    if (stored.isValid()) return static_cast<WindowRole>(stored.toInt());
    // Tested before the flags, so a window-modal dialog with a parent is a sheet even if it also
    // stays on top.
    if (window->windowModality() == Qt::WindowModal && window->parentWidget()) return WindowRole::sheet;
    if (window->windowFlags() & Qt::WindowStaysOnTopHint) return WindowRole::floating;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) {
        return WindowRole::panel;
    }
    if (type == Qt::Sheet) return WindowRole::sheet;
    return WindowRole::document;
}

bool WindowClassification::isDocumentWindow(WindowRole role, QSize size) {
    if (role != WindowRole::document) return false;
    // Both sides must reach the minimum: 50 x 50 passes, 400 x 49 does not.
    return size.width() >= kMinimumDocumentExtent && size.height() >= kMinimumDocumentExtent;
}

bool WindowClassification::isDocumentWindow(const QWidget* window) {
    // Null is ruled out first because role() dereferences the window; the size measured includes
    // the window frame.
    return window && window->isWindow() && isDocumentWindow(role(window), window->frameGeometry().size());
}

bool WindowClassification::isMainDocumentWindow(const QWidget* window) {
    return window && window->objectName() == QLatin1String(kMainWindowName) && isDocumentWindow(window);
}

bool WindowClassification::isVisibleOrMinimized(const QWidget* window) {
    return window->isVisible() || window->isMinimized();
}

}  // namespace ombrel
