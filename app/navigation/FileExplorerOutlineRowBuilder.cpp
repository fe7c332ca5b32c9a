#include "app/navigation/FileExplorerOutlineRowBuilder.h"

#include <QSet>

namespace ombrel::FileExplorerOutlineView {

namespace {

// Name, path, hidden flag and children, recursively; `childHash` gives the hash of a folder's child list.
template <typename ChildHash>
size_t hashList(const QList<FileNode>& nodes, ChildHash&& childHash) {
    size_t hash = qHash(nodes.size());
    for (const FileNode& node : nodes) {
        hash = qHashMulti(hash, node.name, node.url.path(), node.isHidden, node.children.has_value());
        if (node.children) hash = qHashMulti(hash, childHash(*node.children));
    }
    return hash;
}

size_t hashNodes(const QList<FileNode>& nodes) {
    return hashList(nodes, [](const QList<FileNode>& children) { return hashNodes(children); });
}

// A cached row takes the latest value of its thing, so a location's url, a node's flags, a document's title and
// a tag's count are always current; a recent file's key is its whole value.
template <class Row>
OutlineItem* latestRow(std::shared_ptr<OutlineItem>& slot, Row row) {
    if (slot) {
        slot->kind = std::move(row);
    } else {
        slot = std::make_shared<OutlineItem>(std::move(row));
    }
    return slot.get();
}

}  // namespace

RowBuilder::RowBuilder(const SidebarOutlineModel& published) : published_(published) {
    for (Section section : kAllSections) sectionItems_[static_cast<int>(section)] = std::make_unique<OutlineItem>(section);
}

RowBuilder::~RowBuilder() = default;

// ---- Building

SidebarOutlineModel::Snapshot RowBuilder::build(const Inputs& inputs) {
    SidebarOutlineModel::Snapshot snapshot;
    std::vector<OutlineItem*> root;
    for (Section section : visibleSections(inputs.tags)) root.push_back(sectionItem(section));
    snapshot.emplace_back(nullptr, std::move(root));

    std::vector<OutlineItem*> locations;
    for (const BookmarkedLocation& location : inputs.locations) {
        OutlineItem* item = locationItem(location.id, location.url);
        locations.push_back(item);
        addTree(snapshot, item, location.id, location.fileTree);
    }
    snapshot.emplace_back(sectionItem(Section::locations), std::move(locations));

    if (!inputs.tags.isEmpty()) {
        std::vector<OutlineItem*> tags;
        tags.reserve(inputs.tags.size());
        for (const TagCount& tag : inputs.tags) tags.push_back(tagItem(tag));
        snapshot.emplace_back(sectionItem(Section::tags), std::move(tags));
    }

    std::vector<OutlineItem*> recents;
    for (const OpenDocument& document : inputs.openDocuments) recents.push_back(openDocItem(document));
    for (const FilePath& file : visibleRecentFiles(inputs.openDocuments, inputs.recentFiles)) {
        recents.push_back(recentItem(file));
    }
    snapshot.emplace_back(sectionItem(Section::recents), std::move(recents));
    return snapshot;
}

void RowBuilder::addTree(SidebarOutlineModel::Snapshot& snapshot, OutlineItem* parent, const QUuid& location,
                         const QList<FileNode>& nodes) {
    // The workspace rebuilds only the folders on the way to a change and shares every other subtree with the
    // tree before; a shared list shows the same rows as at the last build, so they are taken as they are.
    auto built = builtFrom_.find(parent);
    if (built != builtFrom_.end() && built->isSharedWith(nodes) && published_.isShown(parent)) return;
    std::vector<OutlineItem*> children;
    children.reserve(nodes.size());
    for (const FileNode& node : nodes) {
        OutlineItem* item = nodeItem(location, node);
        children.push_back(item);
        if (node.children) {
            addTree(snapshot, item, location, *node.children);
        } else if (!item->children().empty()) {
            snapshot.emplace_back(item, std::vector<OutlineItem*>());  // a folder that became a note
        }
    }
    snapshot.emplace_back(parent, std::move(children));
    builtFrom_.insert(parent, nodes);
}

void RowBuilder::published() {
    // No persistent index points at a retired row any more.
    retired_.clear();
    builtFrom_.removeIf([this](decltype(builtFrom_)::iterator it) { return !published_.isShown(it.key()); });
}

void RowBuilder::forgetRecents() {
    for (auto& item : recentItems_) retired_.push_back(std::move(item));
    for (auto& item : openDocItems_) retired_.push_back(std::move(item));
    recentItems_.clear();
    openDocItems_.clear();
}

QList<Section> RowBuilder::visibleSections(const QList<TagCount>& tags) {
    if (tags.isEmpty()) return {Section::locations, Section::recents};
    return {Section::locations, Section::tags, Section::recents};
}

QList<FilePath> RowBuilder::visibleRecentFiles(const QList<OpenDocument>& openDocuments,
                                               const QList<FilePath>& recentFiles) {
    QSet<FilePath> open;
    for (const OpenDocument& document : openDocuments) {
        if (document.fileURL) open.insert(*document.fileURL);
    }
    QList<FilePath> visible;
    for (const FilePath& file : recentFiles) {
        if (!open.contains(file)) visible << file;
    }
    return visible;
}

// ---- The caches

OutlineItem* RowBuilder::sectionItem(Section section) const { return sectionItems_[static_cast<int>(section)].get(); }

OutlineItem* RowBuilder::locationRow(const QUuid& id) const { return locationItems_.value(id).get(); }

OutlineItem* RowBuilder::nodeRow(const QUuid& location, const QString& path) const {
    return nodeItems_.value(NodeKey{location, path}).get();
}

OutlineItem* RowBuilder::recentRow(const QString& path) const { return recentItems_.value(path).get(); }

OutlineItem* RowBuilder::openDocumentRow(const QUuid& id) const { return openDocItems_.value(id).get(); }

OutlineItem* RowBuilder::tagRow(const QString& tag) const { return tagItems_.value(tag).get(); }

OutlineItem* RowBuilder::locationItem(const QUuid& id, const FilePath& url) {
    return latestRow(locationItems_[id], LocationRow{id, url});
}

OutlineItem* RowBuilder::nodeItem(const QUuid& location, const FileNode& node) {
    return latestRow(nodeItems_[NodeKey{location, node.url.path()}],
                     FileNodeRow{node.name, node.url, node.isHidden, node.children.has_value()});
}

OutlineItem* RowBuilder::recentItem(const FilePath& url) {
    auto& slot = recentItems_[url.path()];
    if (!slot) slot = std::make_shared<OutlineItem>(RecentFileRow{url});
    return slot.get();
}

OutlineItem* RowBuilder::openDocItem(const OpenDocument& document) {
    return latestRow(openDocItems_[document.id], OpenDocumentRow{document.id, document.fileURL, document.displayName()});
}

OutlineItem* RowBuilder::tagItem(const TagCount& tag) { return latestRow(tagItems_[tag.tag], TagEntryRow{tag.tag, tag.count}); }

// ---- Tree hashes

size_t RowBuilder::treeHash(const QList<FileNode>& tree) { return hashNodes(tree); }

// The same value as treeHash, taking the hash of every list `lists` holds instead of hashing it again, and adding
// those it had to hash.
size_t RowBuilder::treeHash(const QList<FileNode>& tree, ListHashes& lists) {
    const std::pair<const FileNode*, qsizetype> key(tree.constData(), tree.size());
    const auto found = lists.constFind(key);
    if (found != lists.constEnd()) return found->hash;
    const size_t hash = hashList(tree, [&](const QList<FileNode>& children) { return treeHash(children, lists); });
    lists.insert(key, ListHash{tree, hash});
    return hash;
}

size_t RowBuilder::locationTreeHash(const QList<BookmarkedLocation>& locations) {
    QHash<QUuid, TreeHash> next;
    size_t combined = 0;
    for (const BookmarkedLocation& location : locations) {
        TreeHash entry = treeHashes_.value(location.id);
        if (!entry.tree.isSharedWith(location.fileTree) || entry.tree.isEmpty() != location.fileTree.isEmpty()) {
            // The lists of replaced folders stay behind; once they outnumber the tree's own, start afresh.
            if (entry.lists.size() > 2 * entry.listsInTree + 64) entry.lists.clear();
            const bool fresh = entry.lists.isEmpty();
            entry.hash = treeHash(location.fileTree, entry.lists);
            if (fresh) entry.listsInTree = entry.lists.size();
            entry.tree = location.fileTree;
        }
        combined ^= entry.hash;
        next.insert(location.id, std::move(entry));
    }
    treeHashes_ = std::move(next);
    return combined;
}

}  // namespace ombrel::FileExplorerOutlineView
