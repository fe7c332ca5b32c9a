// The middle pane of the main window: the tab bar above the document area of the active document, or the
// empty-document view while none is active. The document area is made when a document becomes active and
// released when none is, taking its panels' state with it.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace ombrel {

class DocumentArea;
class EmptyDocumentView;
class TabBar;
class WorkspaceManager;

class DetailPane final : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(WorkspaceManager& workspace, QWidget* parent = nullptr);

    TabBar* tabBar() const { return tabBar_; }
    // None while no document is active.
    DocumentArea* documentArea() const { return area_; }
    EmptyDocumentView* emptyDocumentView() const { return empty_; }

private:
    void showActiveDocument();

    WorkspaceManager& workspace_;
    QVBoxLayout* layout_;
    TabBar* tabBar_;
    EmptyDocumentView* empty_;
    DocumentArea* area_ = nullptr;
};

}  // namespace ombrel
