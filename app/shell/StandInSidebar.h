// The sidebar until the real outline lands: the sidebar's folders with their note trees; activating a note
// opens it in a new tab.
#pragma once

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace ombrel {

class WorkspaceManager;
struct FileNode;

class StandInSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit StandInSidebar(WorkspaceManager& workspace, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return tree_; }

private:
    void reload();
    void addNodes(QTreeWidgetItem* parent, const QList<FileNode>& nodes);

    WorkspaceManager& workspace_;
    QTreeWidget* tree_;
};

}  // namespace ombrel
