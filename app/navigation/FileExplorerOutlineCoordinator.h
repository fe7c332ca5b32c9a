// The sidebar outline's coordinator: it builds the rows from the workspace, decides when to rebuild them, keeps
// the expansion the user left, follows the active document with the selection, and carries out what rows do
// (open a note, switch tabs, filter by a tag, move dropped files, the two header buttons, the context menu with
// its file operations and the folder icon picker).
//
// Rows are handed out by six caches, so one thing keeps one row object across reloads; only Clear Recents
// empties two of them. A reload builds every row's children from the workspace and publishes them to the
// model in one layout change. The 0.25 s timer of the sidebar calls refreshIfNeeded(), which reloads only when
// its change test (counts, trees, active document, index revision) sees a difference.
//
// Main thread only. Index reads (tags when the index revision moves, categories per vault revision) run
// synchronously here; a vault whose read fails is skipped silently.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarContextMenu.h"
#include "app/navigation/SidebarOutlineModel.h"
#include "app/workspace/FileNode.h"

#include "core/index/NoteCategory.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace ombrel {

class FileManagerReveal;
class FileOperationPrompter;
class IconPickerView;
class WorkspaceManager;

namespace FileExplorerOutlineView {

// Where a drop may land, as the validator sees it: the kind of the row under the pointer.
enum class DropTargetKind { none, location, folder, other };

class Coordinator final : public QObject {
    Q_OBJECT
public:
    // The stored expansion: a compact JSON array of the expanded rows' persistent identifiers.
    static constexpr const char* kExpansionKey = "NSOutlineView Items ParvaneSidebarOutline";
    static constexpr const char* kSmartCategoriesKey = "ombrel.smartCategories.enabled.v1";

    struct TagCount {
        QString tag;
        std::int64_t count = 0;
        friend bool operator==(const TagCount&, const TagCount&) = default;
    };

    explicit Coordinator(WorkspaceManager& workspace, QObject* parent = nullptr);
    ~Coordinator() override;

    WorkspaceManager& workspace() const { return workspace_; }
    SidebarOutlineModel* model() const { return model_; }
    FlatSectionOutlineView* outlineView() const { return outlineView_; }
    // The view the coordinator serves; the sidebar sets it once, after giving the view the model.
    void setOutlineView(FlatSectionOutlineView* view);

    // ---- Loading
    // The full load: the data, the first expansion, the selection, a fresh change snapshot. Nothing without a view.
    void reload();
    // Reloads when the change test sees a difference (the sidebar's 0.25 s timer).
    void refreshIfNeeded();
    // The change test: true when anything it watches moved since the last call; reads the tags when the index
    // revision moved; always stores the new snapshot.
    bool detectChanges();
    // The hash the change test takes of a tree: every node's name, path, hidden flag and children.
    static size_t treeHash(const QList<FileNode>& tree);

    // ---- Rows
    const QList<TagCount>& cachedTags() const { return cachedTags_; }
    OutlineItem* sectionItem(Section section) const;
    QList<Section> visibleSections() const;
    // The recent files that are not open, in the workspace's order.
    QList<FilePath> visibleRecentFiles() const;
    // Whether the RECENTS header shows its clear button.
    bool showsClearRecentsButton() const { return clearRecentsButtonShown_; }

    // ---- Persistent identifiers ("section:TAGS", "node:/path", ...)
    static QString persistentID(const OutlineItem* item);
    // The row an identifier names in the last reload, or null.
    OutlineItem* itemForPersistentID(const QString& identifier) const;

    // ---- Selection
    // Selects the row of the active document (tree row, else its RECENTS row) without opening anything.
    void syncSelection();

    // ---- Looks
    // The tint of a path: its own folder colour, else the nearest coloured folder above it (20 levels at most).
    std::optional<QColor> folderTint(const FilePath& url) const;
    // The note's category from the cache of the last reload; none while smart categories are off.
    std::optional<NoteCategory> category(const FilePath& note) const;
    // The symbol of a location or folder row: its stored icon, else "folder".
    QString folderSymbol(const FilePath& folder) const;

    // ---- Drag and drop
    // Whether dragging `dragged` (absolute paths) onto a row of `target` kind whose path is `destination` is
    // allowed: only onto a location or folder, never where an item already is, onto itself or into itself.
    static bool canDrop(DropTargetKind target, const std::optional<QString>& destination, const QStringList& dragged);
    static DropTargetKind dropTargetKind(const OutlineItem* item);
    // Moves every path into the destination folder, going on after a failure; true only when every move
    // succeeded. `moved` receives how many did.
    bool acceptDrop(const OutlineItem* target, const QStringList& dragged, int* moved = nullptr);

    // ---- Header buttons
    // Runs the open panel: a chosen folder becomes a location, a chosen file opens.
    void addLocationAction();
    // Closes every tab (stopping at the first that stays open), then forgets the recent files.
    void clearRecentsAction();

    // ---- Context menu and file operations (FileExplorerOutlineActions.cpp)
    // Makes the "Copy" submenu for a note; the shell supplies it, since the copy commands are the shell's.
    using CopyMenuMaker = std::function<QMenu*(const FilePath& note, QWidget* parent)>;
    void setCopyMenuMaker(CopyMenuMaker maker) { copyMenuMaker_ = std::move(maker); }
    // What the actions ask the user through; app-modal dialogs unless set.
    void setPrompter(std::shared_ptr<FileOperationPrompter> prompter) { prompter_ = std::move(prompter); }
    // How "Reveal in File Manager" reaches the file manager; the desktop's unless set.
    void setFileManagerReveal(std::shared_ptr<FileManagerReveal> reveal) { reveal_ = std::move(reveal); }

    // The menu for the row at `index` (invalid: a click below the rows), built anew; null when it would be
    // empty. It remembers the row as the clicked one.
    QMenu* makeContextMenu(const QModelIndex& index, QWidget* parent = nullptr);
    // The view's context-menu request (viewport coordinates): shows the menu when it holds anything.
    void showContextMenu(const QPoint& position);
    // Runs one entry of the menu on its operand.
    void perform(const MenuEntry& entry);

    void newFileInFolderAction(const FilePath& folder);
    void newFolderAction(const FilePath& folder);
    void renameAction(const FilePath& item);
    void revealInFileManagerAction(const FilePath& item);
    void moveToTrashAction(const FilePath& item);
    void removeLocationAction(const QUuid& locationID);
    void openInNewTabAction(const FilePath& note);
    void saveOpenDocAction(const QUuid& documentID);
    void closeOpenDocAction(const QUuid& documentID);
    // Opens the folder icon and colour picker beside the clicked row; nothing without a view or a clicked row.
    void changeIconAction(const FilePath& folder);
    // The picker while it is open.
    IconPickerView* iconPopover() const;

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
        // Every folder's child list of that tree: the workspace shares the folders a change did not touch with
        // the tree before, so hashing a changed tree reads only the folders on the way to the change.
        ListHashes lists;
        qsizetype listsInTree = 0;  // how many lists the tree had when `lists` was last started afresh
    };
    struct VaultCategories {
        const void* index = nullptr;
        qint64 revision = -1;
        QHash<QString, NoteCategory> byPath;  // absolute note path
    };

    OutlineItem* locationItem(const QUuid& id, const FilePath& url);
    OutlineItem* nodeItem(const QUuid& location, const FileNode& node);
    OutlineItem* recentItem(const FilePath& url);
    OutlineItem* openDocItem(const QUuid& id, const std::optional<FilePath>& fileURL, const QString& displayName);
    OutlineItem* tagItem(const TagCount& tag);

    void reloadData();
    void addTree(SidebarOutlineModel::Snapshot& snapshot, OutlineItem* parent, const QUuid& location,
                 const QList<FileNode>& nodes);
    void reloadTags();
    void reloadCategories();
    size_t locationTreeHash();
    static size_t treeHash(const QList<FileNode>& tree, ListHashes& lists);
    void updateClearRecentsButton();

    // Expansion
    void applyFirstExpansion();
    void expandRecursively(OutlineItem* item);
    void scheduleExpansionWrite();
    void writeExpansion();

    WorkspaceManager& workspace_;
    SidebarOutlineModel* model_ = nullptr;
    QPointer<FlatSectionOutlineView> outlineView_;

    std::unique_ptr<OutlineItem> sectionItems_[3];
    QHash<QUuid, std::shared_ptr<OutlineItem>> locationItems_;
    QHash<NodeKey, std::shared_ptr<OutlineItem>> nodeItems_;
    QHash<QString, std::shared_ptr<OutlineItem>> recentItems_;
    QHash<QUuid, std::shared_ptr<OutlineItem>> openDocItems_;
    QHash<QString, std::shared_ptr<OutlineItem>> tagItems_;
    // Rows dropped from their caches, kept until a reload has been published without them.
    std::vector<std::shared_ptr<OutlineItem>> retired_;
    QList<TagCount> cachedTags_;

    qint64 lastVaultRevision_ = 0;
    bool hadTagsBefore_ = false;
    qsizetype lastLocationCount_ = 0;
    qsizetype lastRecentCount_ = 0;
    qsizetype lastOpenDocCount_ = 0;
    size_t lastLocationTreeHash_ = 0;
    std::optional<QUuid> lastActiveDocumentID_;
    bool hasLoadedOnce_ = false;
    bool isProgrammaticSelection_ = false;
    bool clearRecentsButtonShown_ = false;

    // The node list each location or folder row was last built from (shared with the workspace's tree).
    QHash<const OutlineItem*, QList<FileNode>> builtFrom_;
    QHash<QUuid, TreeHash> treeHashes_;
    bool treesChanged_ = true;
    size_t currentTreeHash_ = 0;
    std::vector<VaultCategories> categories_;
    bool categoriesEnabled_ = false;

    // The first load's expansion, applied per location when its tree first arrives.
    bool expandEverything_ = false;
    QStringList pendingExpansion_;    // stored identifiers not applied yet
    QSet<QUuid> expandedLocations_;   // locations whose first expansion ran
    QSet<QUuid> seenLocations_;       // locations whose row got its first expansion
    bool sectionsExpanded_ = false;
    bool restoringExpansion_ = false;
    bool expansionWriteQueued_ = false;

    // Context menu, file operations and the picker
    FileOperationPrompter& prompter();
    // The picker closed: forget it and show its choices.
    void iconPopoverDidClose(IconPickerView* popover);
    CopyMenuMaker copyMenuMaker_;
    std::shared_ptr<FileOperationPrompter> prompter_;
    std::shared_ptr<FileManagerReveal> reveal_;
    QPersistentModelIndex clickedRow_;  // the row the last menu was built for
    QPointer<IconPickerView> iconPopover_;
};

}  // namespace FileExplorerOutlineView
}  // namespace ombrel
