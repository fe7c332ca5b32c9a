/*
 * Serves a tree of row objects to Qt views, with each index carrying a raw pointer to its row
 * object. Structure lives in the objects themselves: publish writes their parent, row number,
 * child list and shown flag, and index, parent and rowCount read these back. The model frees no
 * row, so the objects must stay alive while an index or a list refers to them. Texts, symbols,
 * flags and drag contents are worked out from the row's kind at each call.
 */
#include "app/navigation/SidebarOutlineModel.h"

#include "app/ui/SymbolTable.h"
#include "app/workspace/WorkspaceManager.h"

#include <QMimeData>
#include <QSet>
#include <QTextDocument>
#include <QUrl>

namespace ombrel {

using namespace FileExplorerOutlineView;

namespace {

QString displayText(const OutlineItem& item) {
    if (const auto* section = item.as<Section>()) return rawValue(*section);
    if (const auto* location = item.as<LocationRow>()) return location->url.fileName();
    if (const auto* node = item.as<FileNodeRow>()) return node->name;
    if (const auto* recent = item.as<RecentFileRow>()) return recent->url.fileName();
    if (const auto* document = item.as<OpenDocumentRow>()) return document->displayName;
    if (const auto* tag = item.as<TagEntryRow>()) return tag->tag;
    return {};
}

QString accessibilityDescription(const OutlineItem& item) {
    if (item.as<LocationRow>() || item.isFolder()) return QStringLiteral("Folder");
    if (item.isNote() || item.as<RecentFileRow>()) return QStringLiteral("File");
    if (item.as<OpenDocumentRow>()) return QStringLiteral("Document");
    if (item.as<TagEntryRow>()) return QStringLiteral("Tag");
    return {};
}

}  // namespace

SidebarOutlineModel::SidebarOutlineModel(FolderSymbol folderSymbol, QObject* parent)
    : QAbstractItemModel(parent), folderSymbol_(std::move(folderSymbol)) {}

// Walks the child lists as they are at the moment of the call, so publish hides rows before it
// replaces any list and shows rows after it has replaced them all.
void SidebarOutlineModel::setShownBelow(OutlineItem* item, bool shown) {
    item->shown_ = shown;
    for (OutlineItem* child : item->children_) setShownBelow(child, shown);
}

// Say A holds x, and the snapshot gives A no children and B the child x. The first pass hides x,
// the second gives it parent B and row 0 and collects it as added, and the last shows it again, so
// its persistent index survives the move.
void SidebarOutlineModel::publish(Snapshot snapshot) {
    // Emitted before the persistent indexes are listed, because a listener may create more of them
    // in its slot, and those have to be carried over as well.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Rows a new list no longer holds go with everything below them; rows that stay keep their place and what
    // is below them, which has an entry of its own when it changed. Rows are taken from the old lists first,
    // so that a row that moves from one list to another ends up shown.
    for (auto& [parent, children] : snapshot) {
        const std::vector<OutlineItem*>& old = parent ? parent->children_ : root_;
        if (old.empty()) continue;
        const QSet<const OutlineItem*> kept(children.begin(), children.end());
        for (OutlineItem* child : old)
            if (!kept.contains(child)) setShownBelow(child, false);
    }
    // Only collected during the pass, since a new row's own children may come in a later entry
    // whose list is not stored yet.
    std::vector<OutlineItem*> added;
    for (auto& [parent, children] : snapshot) {
        for (int row = 0; row < int(children.size()); ++row) {
            OutlineItem* child = children[row];
            child->parent_ = parent;
            child->row_ = row;
            if (!child->shown_) added.push_back(child);
        }
        if (parent) {
            parent->children_ = std::move(children);
        } else {
            root_ = std::move(children);
        }
    }
    // With every list in place, a row coming into view brings the rows below it.
    for (OutlineItem* item : added) setShownBelow(item, true);
    // Must match the old list in length and order, as Qt pairs the two by position; a row that is
    // gone holds its place with an invalid index.
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        // Rows that were just dropped are still read here, so they may be deleted only after
        // publish has returned.
        const auto* item = static_cast<const OutlineItem*>(index.internalPointer());
        after << (isShown(item) ? createIndex(item->row_, 0, item) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    ++published_;
    emit layoutChanged();
}

bool SidebarOutlineModel::isShown(const OutlineItem* item) const { return item && item->shown_; }

OutlineItem* SidebarOutlineModel::itemAt(const QModelIndex& index) {
    return index.isValid() ? static_cast<OutlineItem*>(index.internalPointer()) : nullptr;
}

QModelIndex SidebarOutlineModel::indexOf(const OutlineItem* item) const {
    if (!isShown(item)) return {};
    return createIndex(item->row_, 0, item);
}

QModelIndex SidebarOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const std::vector<OutlineItem*>& rows = parent.isValid() ? itemAt(parent)->children_ : root_;
    if (row >= int(rows.size())) return {};
    return createIndex(row, 0, rows[row]);
}

// Top-level rows have a null parent_, which comes out as the invalid index Qt uses for the root.
QModelIndex SidebarOutlineModel::parent(const QModelIndex& child) const {
    const OutlineItem* item = itemAt(child);
    if (!item || !item->parent_) return {};
    return createIndex(item->parent_->row_, 0, item->parent_);
}

int SidebarOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return int(parent.isValid() ? itemAt(parent)->children_.size() : root_.size());
}

int SidebarOutlineModel::columnCount(const QModelIndex&) const { return 1; }

// True for an expandable row even while its child list is empty, so a view can offer to expand it
// although rowCount is 0.
bool SidebarOutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !root_.empty();
    return parent.column() == 0 && itemAt(parent)->isExpandable();
}

Qt::ItemFlags SidebarOutlineModel::flags(const QModelIndex& index) const {
    const OutlineItem* item = itemAt(index);
    if (!item) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (item->isSelectable()) flags |= Qt::ItemIsSelectable;
    if (item->as<FileNodeRow>()) flags |= Qt::ItemIsDragEnabled;
    if (item->as<LocationRow>() || item->isFolder()) flags |= Qt::ItemIsDropEnabled;
    // Uses the same test as hasChildren, so the flag and that answer cannot contradict each other.
    if (!item->isExpandable()) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant SidebarOutlineModel::data(const QModelIndex& index, int role) const {
    const OutlineItem* item = itemAt(index);
    if (!item) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return displayText(*item);
    case Qt::AccessibleDescriptionRole:
        return accessibilityDescription(*item);
    case Qt::ToolTipRole: {
        // Names come from the user's files: handed over as rich text made from plain text, so that a tooltip
        // shows "Q&A.md" as written and "<b>x</b>.md" as characters, never as markup.
        const std::optional<FilePath> url = item->fileURL();
        return url ? Qt::convertFromPlainText(url->path()) : QVariant();
    }
    case SymbolNameRole: {
        // The file URL is dereferenced unchecked, so both kinds must have one, and folderSymbol_
        // must hold a callable.
        if (item->as<LocationRow>() || item->isFolder()) return folderSymbol_(*item->fileURL());
        if (item->isNote() || item->as<RecentFileRow>()) return QStringLiteral("doc.text");
        if (const auto* document = item->as<OpenDocumentRow>()) {
            return document->fileURL ? QStringLiteral("doc.text.fill") : QStringLiteral("doc.text");
        }
        if (item->as<TagEntryRow>()) return QStringLiteral("number");
        return QString();
    }
    case Qt::DecorationRole: {
        // Goes through the symbol role so that the icon and the symbol name cannot disagree.
        const QString symbol = data(index, SymbolNameRole).toString();
        if (symbol.isEmpty() || !SymbolTable::find(symbol)) return {};  // an unknown stored name shows no icon
        return SymbolTable::icon(symbol);
    }
    case ItemRole:
        return QVariant::fromValue(quintptr(item));
    default:
        return {};
    }
}

QStringList SidebarOutlineModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* SidebarOutlineModel::mimeData(const QModelIndexList& indexes) const {
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        const OutlineItem* item = itemAt(index);
        if (const auto* node = item ? item->as<FileNodeRow>() : nullptr) urls << QUrl::fromLocalFile(node->url.path());
    }
    // Qt's views start no drag when given null, so a selection without file tree rows drags
    // nothing.
    if (urls.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions SidebarOutlineModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

// Other applications are offered a copy only: a file manager must never take a note out of its vault.
Qt::DropActions SidebarOutlineModel::supportedDragActions() const { return Qt::CopyAction; }

}  // namespace ombrel
