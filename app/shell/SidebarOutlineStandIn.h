// The sidebar outline until the real one lands: the sidebar's folders with their note trees; activating a
// note opens it in a new tab. A folder's entries are made when it is first expanded, so large vaults cost
// nothing until they are looked at. It reloads only when what it shows changed.
#pragma once

#include "app/workspace/FileNode.h"

#include <QHash>
#include <QList>
#include <QMargins>
#include <QStringList>
#include <QTreeWidget>

namespace ombrel {

class WorkspaceManager;

class SidebarOutlineStandIn final : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kIndentation = 10;

    explicit SidebarOutlineStandIn(WorkspaceManager& workspace, QWidget* parent = nullptr);

    void reload();
    void refreshIfNeeded();
    // Where the rows start inside the outline's frame.
    void setContentInsets(const QMargins& insets);
    QMargins contentInsets() const { return insets_; }

protected:
    // The tree view sets its own margins for its (hidden) header; ours replace them.
    void updateGeometries() override;

private:
    QStringList shownState() const;
    void addNodes(QTreeWidgetItem* parent, const QList<FileNode>& nodes);
    void expand(QTreeWidgetItem* item);

    WorkspaceManager& workspace_;
    QStringList shown_;
    QMargins insets_;
    QHash<QTreeWidgetItem*, QList<FileNode>> unexpanded_;  // folder items whose entries are not made yet
};

}  // namespace ombrel
