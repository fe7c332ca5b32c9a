// The sidebar outline until the real one lands: the sidebar's folders with their note trees; activating a
// note opens it in a new tab. A folder's entries are made when it is first expanded, so large vaults cost
// nothing until they are looked at. When the trees change (a save, an autosave, another program's change) the
// rows are updated in place: every expanded folder that still exists stays expanded, the selection stays on
// its note, and the rows in view stay in view.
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

    // Brings the rows in line with the workspace's locations and trees.
    void reload();
    void refreshIfNeeded();
    // Where the rows start inside the outline's frame.
    void setContentInsets(const QMargins& insets);
    QMargins contentInsets() const { return insets_; }
    // The row of a folder or note, by its path; null when it is not made (yet).
    QTreeWidgetItem* itemForPath(const QString& path) const;

protected:
    // The tree view sets its own margins for its (hidden) header; ours replace them.
    void updateGeometries() override;

private:
    QStringList shownState() const;
    // Makes `parent`'s rows match `nodes`: rows of entries that are still there are kept as they are.
    void syncChildren(QTreeWidgetItem* parent, const QList<FileNode>& nodes);
    // The rows of a folder: made now when it was expanded before, else kept for its first expansion.
    void setFolderEntries(QTreeWidgetItem* item, const QList<FileNode>& nodes);
    void removeItem(QTreeWidgetItem* item);
    void forget(QTreeWidgetItem* item);
    void expand(QTreeWidgetItem* item);

    WorkspaceManager& workspace_;
    QStringList shown_;
    QMargins insets_;
    QHash<QTreeWidgetItem*, QList<FileNode>> unexpanded_;  // folder items whose entries are not made yet
};

}  // namespace ombrel
