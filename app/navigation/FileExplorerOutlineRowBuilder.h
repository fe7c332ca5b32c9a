// The sidebar outline's rows, built from plain workspace values: the locations with their trees, the open
// documents, the recent files and the tag list. No widgets and no workspace, so tests build rows from lists.
//
// Rows are handed out by six caches, so one thing keeps one row object across builds (a location by its id, a
// tree row by its location and path, a recent file by its path, an open document by its id, a tag by its text),
// which is what keeps rows expanded and selected while the trees under them are rebuilt; only Clear Recents
// empties two of them. A build gives the model one snapshot of every row whose children changed.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/workspace/BookmarkedLocation.h"
#include "app/workspace/FileNode.h"
#include "app/workspace/OpenDocument.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ombrel::FileExplorerOutlineView {

// A TAGS row's data: a tag and the number of notes that carry it, summed over the vaults.
struct TagCount {
    QString tag;
    std::int64_t count = 0;
    friend bool operator==(const TagCount&, const TagCount&) = default;
};

class RowBuilder {
public:
    // What a build shows. `recentFiles` is the workspace's list: the open ones are listed as open documents.
    struct Inputs {
        const QList<BookmarkedLocation>& locations;
        const QList<OpenDocument>& openDocuments;
        const QList<FilePath>& recentFiles;
        const QList<TagCount>& tags;
    };

    // `published` is the model the builds are published to: a tree the last published build showed and the
    // workspace still shares is taken as it is.
    explicit RowBuilder(const SidebarOutlineModel& published);
    RowBuilder(const RowBuilder&) = delete;
    RowBuilder& operator=(const RowBuilder&) = delete;
    ~RowBuilder();

    // The rows of `inputs`, for SidebarOutlineModel::publish; call published() once it has been published.
    SidebarOutlineModel::Snapshot build(const Inputs& inputs);
    // Lets go of the rows the published build no longer holds.
    void published();
    // Clear Recents: empties the recent-file and open-document caches. Their rows stay alive until the next
    // build has been published, so that nothing the view still points at is freed.
    void forgetRecents();

    // LOCATIONS, TAGS while there is a tag, RECENTS.
    static QList<Section> visibleSections(const QList<TagCount>& tags);
    // The recent files that are not open, in the workspace's order.
    static QList<FilePath> visibleRecentFiles(const QList<OpenDocument>& openDocuments,
                                              const QList<FilePath>& recentFiles);

    // The cached rows, shown or not; null when there is none.
    OutlineItem* sectionItem(Section section) const;
    OutlineItem* locationRow(const QUuid& id) const;
    OutlineItem* nodeRow(const QUuid& location, const QString& path) const;
    OutlineItem* recentRow(const QString& path) const;
    OutlineItem* openDocumentRow(const QUuid& id) const;
    OutlineItem* tagRow(const QString& tag) const;

    // The hash the change test takes of a tree: every node's name, path, hidden flag and children.
    static size_t treeHash(const QList<FileNode>& tree);
    // Every location's tree hash folded together. The workspace shares the folders a change did not touch with
    // the tree before, so only the folders on the way to a change are hashed again.
    size_t locationTreeHash(const QList<BookmarkedLocation>& locations);

private:
    struct NodeKey {
        QUuid location;
        QString path;
        friend bool operator==(const NodeKey&, const NodeKey&) = default;
        friend size_t qHash(const NodeKey& key, size_t seed = 0) { return qHashMulti(seed, key.location, key.path); }
    };
    // The hash of one node list, with the list held so that its data stays what was hashed: a list that shares
    // that data (same start and length) is the same list.
    struct ListHash {
        QList<FileNode> list;
        size_t hash = 0;
    };
    using ListHashes = QHash<std::pair<const FileNode*, qsizetype>, ListHash>;
    struct TreeHash {
        QList<FileNode> tree;  // holds the tree the hash was taken of, so that sharing it proves it unchanged
        size_t hash = 0;
        ListHashes lists;      // every folder's child list of that tree
        qsizetype listsInTree = 0;  // how many lists the tree had when `lists` was last started afresh
    };

    OutlineItem* locationItem(const QUuid& id, const FilePath& url);
    OutlineItem* nodeItem(const QUuid& location, const FileNode& node);
    OutlineItem* recentItem(const FilePath& url);
    OutlineItem* openDocItem(const OpenDocument& document);
    OutlineItem* tagItem(const TagCount& tag);
    void addTree(SidebarOutlineModel::Snapshot& snapshot, OutlineItem* parent, const QUuid& location,
                 const QList<FileNode>& nodes);
    static size_t treeHash(const QList<FileNode>& tree, ListHashes& lists);

    const SidebarOutlineModel& published_;
    std::unique_ptr<OutlineItem> sectionItems_[3];
    QHash<QUuid, std::shared_ptr<OutlineItem>> locationItems_;
    QHash<NodeKey, std::shared_ptr<OutlineItem>> nodeItems_;
    QHash<QString, std::shared_ptr<OutlineItem>> recentItems_;
    QHash<QUuid, std::shared_ptr<OutlineItem>> openDocItems_;
    QHash<QString, std::shared_ptr<OutlineItem>> tagItems_;
    // Rows dropped from their caches, kept until a build has been published without them.
    std::vector<std::shared_ptr<OutlineItem>> retired_;
    // The node list each location or folder row was last built from (shared with the workspace's tree).
    QHash<const OutlineItem*, QList<FileNode>> builtFrom_;
    QHash<QUuid, TreeHash> treeHashes_;
};

}  // namespace ombrel::FileExplorerOutlineView
