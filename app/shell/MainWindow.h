// The document window: standard decorations, the split view as its content, files and folders dropped on it
// handed to the app delegate, and its close asked through the unsaved-changes review.
#pragma once

#include <QMainWindow>

namespace ombrel {

class ParvaneAppDelegate;
class Preferences;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 900;
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 400;

    MainWindow(ParvaneAppDelegate& delegate, Preferences& preferences);

    // 960 x 900 centred on the screen, or the frame saved by an earlier window.
    void placeOnScreen();
    void saveFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ParvaneAppDelegate& delegate_;
    Preferences& preferences_;
};

}  // namespace ombrel
