// The sidebar until the real outline lands: the sidebar's folders with their note trees; activating a note
// opens it in a new tab. A folder's entries are made when it is first expanded, so large vaults cost nothing
// until they are looked at.
#pragma once

#include "app/workspace/FileNode.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace ombrel {

class WorkspaceManager;

class StandInSidebar final : public QWidget {
    Q_OBJECT
public:
    explicit StandInSidebar(WorkspaceManager& workspace, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return tree_; }

private:
    void reload();
    void addNodes(QTreeWidgetItem* parent, const QList<FileNode>& nodes);
    void expand(QTreeWidgetItem* item);

    WorkspaceManager& workspace_;
    QTreeWidget* tree_;
    QHash<QTreeWidgetItem*, QList<FileNode>> unexpanded_;  // folder items whose entries are not made yet
};

}  // namespace ombrel
