/*
 * Fills a tree of folders and notes step by step. reload makes a row for each location and parks
 * its nodes in unexpanded_; expanding a row turns its parked nodes into child rows and parks the
 * subfolders in turn. A change of the locations or of the index revision rebuilds the tree from
 * nothing, so folders that were open are collapsed again.
 */
#include "app/shell/StandInSidebar.h"

#include "app/workspace/WorkspaceManager.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ombrel {
namespace {

constexpr int kPathRole = Qt::UserRole;

}  // namespace

StandInSidebar::StandInSidebar(WorkspaceManager& workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace), tree_(new QTreeWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* hint = new QLabel(QStringLiteral("Folders"), this);
    hint->setContentsMargins(12, 0, 0, 4);
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);
    layout->addWidget(tree_, 1);
    tree_->header()->hide();
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setToolTip(QStringLiteral("Drop a folder on the window, or use File > Open…, to add it here."));
    setAutoFillBackground(true);
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // Folder rows carry no path, so activating one yields an empty string and opens nothing.
        const QString path = item->data(0, kPathRole).toString();
        if (!path.isEmpty()) workspace_.openFileInNewTab(FilePath::fromPath(path));
    });
    connect(tree_, &QTreeWidget::itemExpanded, this, &StandInSidebar::expand);
    connect(&workspace_, &WorkspaceManager::locationsChanged, this, &StandInSidebar::reload);
    connect(&workspace_, &WorkspaceManager::vaultIndexRevisionChanged, this, &StandInSidebar::reload);
    reload();
}

void StandInSidebar::reload() {
    // The keys point to rows that the next line deletes, so the two must be cleared together.
    unexpanded_.clear();
    tree_->clear();
    for (const BookmarkedLocation& location : workspace_.locations()) {
        auto* root = new QTreeWidgetItem(tree_, {location.url.fileName()});
        root->setToolTip(0, location.url.path());
        // The row has no children yet and would otherwise show no arrow to expand it with.
        root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        unexpanded_.insert(root, location.fileTree);
    }
}

void StandInSidebar::expand(QTreeWidgetItem* item) {
    const auto found = unexpanded_.constFind(item);
    // A folder that was opened before has left the hash, so its rows are not added twice.
    if (found == unexpanded_.constEnd()) return;
    // A copy is needed: the erase destroys the stored list, and addNodes inserts into the same
    // hash.
    const QList<FileNode> nodes = *found;
    unexpanded_.erase(found);
    addNodes(item, nodes);
}

void StandInSidebar::addNodes(QTreeWidgetItem* parent, const QList<FileNode>& nodes) {
    for (const FileNode& node : nodes) {
        auto* item = new QTreeWidgetItem(parent, {node.name});
        // A node with a list of children counts as a folder even when that list is empty; a node
        // without one is a note.
        if (node.children) {
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            unexpanded_.insert(item, *node.children);
        } else {
            item->setData(0, kPathRole, node.url.path());
        }
    }
}

}  // namespace ombrel
