#include "app/shell/SidebarOutlineStandIn.h"

#include "app/workspace/WorkspaceManager.h"

#include <QHeaderView>

namespace ombrel {
namespace {

constexpr int kPathRole = Qt::UserRole;

}  // namespace

SidebarOutlineStandIn::SidebarOutlineStandIn(WorkspaceManager& workspace, QWidget* parent)
    : QTreeWidget(parent), workspace_(workspace) {
    setObjectName(QStringLiteral("sidebarOutline"));
    header()->hide();
    setIndentation(kIndentation);
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QTreeWidget { background: transparent; } QTreeWidget::item { height: %1px; }")
                      .arg(kRowHeight));
    viewport()->setAutoFillBackground(false);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString path = item->data(0, kPathRole).toString();
        if (!path.isEmpty()) workspace_.openFileInNewTab(FilePath::fromPath(path));
    });
    connect(this, &QTreeWidget::itemExpanded, this, &SidebarOutlineStandIn::expand);
}

void SidebarOutlineStandIn::setContentInsets(const QMargins& insets) {
    insets_ = insets;
    setViewportMargins(insets);
}

void SidebarOutlineStandIn::updateGeometries() {
    QTreeWidget::updateGeometries();
    setViewportMargins(insets_);
}

QStringList SidebarOutlineStandIn::shownState() const {
    QStringList state{QString::number(workspace_.vaultIndexRevision())};
    for (const BookmarkedLocation& location : workspace_.locations()) state << location.url.path();
    return state;
}

void SidebarOutlineStandIn::refreshIfNeeded() {
    if (shownState() != shown_) reload();
}

void SidebarOutlineStandIn::reload() {
    shown_ = shownState();
    unexpanded_.clear();
    clear();
    for (const BookmarkedLocation& location : workspace_.locations()) {
        auto* root = new QTreeWidgetItem(this, {location.url.fileName()});
        root->setToolTip(0, location.url.path());
        root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        unexpanded_.insert(root, location.fileTree);
    }
}

void SidebarOutlineStandIn::expand(QTreeWidgetItem* item) {
    const auto found = unexpanded_.constFind(item);
    if (found == unexpanded_.constEnd()) return;
    const QList<FileNode> nodes = *found;
    unexpanded_.erase(found);
    addNodes(item, nodes);
}

void SidebarOutlineStandIn::addNodes(QTreeWidgetItem* parent, const QList<FileNode>& nodes) {
    for (const FileNode& node : nodes) {
        auto* item = new QTreeWidgetItem(parent, {node.name});
        if (node.children) {
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            unexpanded_.insert(item, *node.children);
        } else {
            item->setData(0, kPathRole, node.url.path());
        }
    }
}

}  // namespace ombrel
