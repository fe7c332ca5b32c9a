// What the document pane shows while no document is open: "No File Open" with New Document (also on Return,
// unless a focused control takes the key) and Open….
#pragma once

#include <QWidget>

class QPushButton;

namespace ombrel {

class WorkspaceManager;

class EmptyDocumentView final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyDocumentView(WorkspaceManager& workspace, QWidget* parent = nullptr);

    QPushButton* newDocumentButton() const { return newDocument_; }
    QPushButton* openButton() const { return open_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WorkspaceManager& workspace_;
    QWidget* stack_;
    QPushButton* newDocument_;
    QPushButton* open_;
};

}  // namespace ombrel
