// The document pane until the real tab bar and editor land: a tab per open document and a plain text editor
// bound to the active one, or a note that nothing is open. All changes go through WorkspaceManager.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;

namespace ombrel {

class WorkspaceManager;

class StandInDocumentPane final : public QWidget {
    Q_OBJECT
public:
    explicit StandInDocumentPane(WorkspaceManager& workspace, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return tabs_; }
    QPlainTextEdit* editor() const { return editor_; }

private:
    void syncTabs();
    void syncEditorText();
    void handOverText();

    WorkspaceManager& workspace_;
    QTabBar* tabs_;
    QStackedWidget* stack_;
    QPlainTextEdit* editor_;
    QLabel* noFile_;
    bool syncing_ = false;
};

}  // namespace ombrel
