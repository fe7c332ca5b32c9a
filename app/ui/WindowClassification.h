// Which of the app's windows count as the user's document windows. Every top-level window the app creates
// carries a role; a window without one (a settings window, a dialog of Qt's own) is classified by its flags.
#pragma once

#include <QSize>

class QWidget;

namespace ombrel {

enum class WindowRole { document, panel, sheet, floating };

class WindowClassification {
public:
    WindowClassification() = delete;

    static constexpr const char* kMainWindowName = "ParvaneMainWindow";
    static constexpr int kMinimumDocumentExtent = 50;

    static void setRole(QWidget* window, WindowRole role);
    static WindowRole role(const QWidget* window);

    // Not a panel, sheet or floating window, and at least 50 x 50. Visibility is not looked at.
    static bool isDocumentWindow(WindowRole role, QSize size);
    static bool isDocumentWindow(const QWidget* window);
    // A document window named "ParvaneMainWindow".
    static bool isMainDocumentWindow(const QWidget* window);
    // Shown, or minimized (which on Linux leaves the window visible).
    static bool isVisibleOrMinimized(const QWidget* window);
};

}  // namespace ombrel
