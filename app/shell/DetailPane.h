// The middle pane of the main window: the tab bar above the document area of the active document, or the
// empty-document view while none is active. The document area is made when a document becomes active and
// released when none is, taking its panels' state with it.
#pragma once

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace ombrel {

class AppBus;
class DocumentArea;
class DocumentViewFactory;
class EmptyDocumentView;
class TabBar;
class WorkspaceManager;

class DetailPane final : public QWidget {
    Q_OBJECT
public:
    // The document area makes its editor, preview and outline with `views` and hears the panes' announcements on
    // `bus`.
    DetailPane(WorkspaceManager& workspace, std::shared_ptr<const DocumentViewFactory> views, AppBus& bus,
               QWidget* parent = nullptr);

    TabBar* tabBar() const { return tabBar_; }
    // None while no document is active.
    DocumentArea* documentArea() const { return area_; }
    EmptyDocumentView* emptyDocumentView() const { return empty_; }

private:
    void showActiveDocument();

    WorkspaceManager& workspace_;
    AppBus& bus_;
    std::shared_ptr<const DocumentViewFactory> views_;
    QVBoxLayout* layout_;
    TabBar* tabBar_;
    EmptyDocumentView* empty_;
    DocumentArea* area_ = nullptr;
};

}  // namespace ombrel
