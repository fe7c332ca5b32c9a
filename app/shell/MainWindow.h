// The document window: standard decorations, the split view as its content, files and folders dropped on it
// announced to its owner, and its close asked through the unsaved-changes review.
#pragma once

#include <QMainWindow>
#include <QStringList>

namespace ombrel {

class Preferences;

// Asked before the document window closes; the one question the window waits for an answer to.
class WindowCloseReview {
public:
    virtual ~WindowCloseReview() = default;
    // False keeps the window open (the user cancelled the unsaved-changes review).
    virtual bool windowMayClose() = 0;
};

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 960;
    static constexpr int kDefaultHeight = 900;
    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 400;

    MainWindow(WindowCloseReview& review, Preferences& preferences);

    // 960 x 900 centred on the screen, or the frame saved by an earlier window.
    void placeOnScreen();
    void saveFrame();

signals:
    // The review let the window close; its frame is saved.
    void closing(ombrel::MainWindow* window);
    // Local files and folders dropped on the window.
    void pathsDropped(const QStringList& paths);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    WindowCloseReview& review_;
    Preferences& preferences_;
};

}  // namespace ombrel
