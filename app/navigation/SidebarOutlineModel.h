// The sidebar outline as a Qt item model: one column, rows are the row builder's row objects
// (`internalPointer`). It serves the snapshot the coordinator's last reload published and nothing live, so a
// view never sees a row count change without a signal. A reload is published as a layout change: every
// persistent index (selection, expansion, hover) follows its row object to the row's new place, or becomes
// invalid when the row is gone; the model is never reset, which would collapse every row.
#pragma once

#include "app/navigation/FileExplorerOutlineView.h"

#include <QAbstractItemModel>

#include <functional>
#include <utility>
#include <vector>

namespace ombrel {

class SidebarOutlineModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1,  // the row object, as a pointer in a quintptr
        SymbolNameRole,               // the row's symbol name ("" when it has none)
    };

    // A reload's result: the new children of every row whose children changed, the root (null) first; a row
    // without an entry keeps its children as the last reload left them.
    using Snapshot = std::vector<std::pair<FileExplorerOutlineView::OutlineItem*,
                                           std::vector<FileExplorerOutlineView::OutlineItem*>>>;

    // The symbol of a location or folder row (its stored icon).
    using FolderSymbol = std::function<QString(const FilePath& folder)>;

    explicit SidebarOutlineModel(FolderSymbol folderSymbol, QObject* parent = nullptr);

    // Replaces what the model serves by `snapshot` in one layout change.
    void publish(Snapshot snapshot);
    // How many snapshots were published (tests and the bench count reloads with it).
    quint64 publishedCount() const { return published_; }
    // Whether the last published snapshot shows the row.
    bool isShown(const FileExplorerOutlineView::OutlineItem* item) const;
    const std::vector<FileExplorerOutlineView::OutlineItem*>& rootRows() const { return root_; }

    static FileExplorerOutlineView::OutlineItem* itemAt(const QModelIndex& index);
    // The row's index, or an invalid one when the last snapshot does not show it.
    QModelIndex indexOf(const FileExplorerOutlineView::OutlineItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    // The file URLs of the tree rows among `indexes`; other rows carry nothing.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

private:
    // The row and every row below it, as its lists stand.
    static void setShownBelow(FileExplorerOutlineView::OutlineItem* item, bool shown);

    FolderSymbol folderSymbol_;
    std::vector<FileExplorerOutlineView::OutlineItem*> root_;
    quint64 published_ = 0;
};

}  // namespace ombrel
