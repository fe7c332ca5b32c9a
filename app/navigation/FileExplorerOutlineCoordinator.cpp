#include "app/navigation/FileExplorerOutlineCoordinator.h"

#include "app/navigation/FlatSectionOutlineView.h"
#include "app/platform/Preferences.h"
#include "app/ui/AppBus.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/index/VaultIndex.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <map>

namespace ombrel::FileExplorerOutlineView {

namespace {

constexpr int kMaxTintLevels = 20;

QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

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

}  // namespace

size_t Coordinator::treeHash(const QList<FileNode>& tree) { return hashNodes(tree); }

// The same value as treeHash, taking the hash of every list `lists` holds instead of hashing it again, and adding
// those it had to hash.
size_t Coordinator::treeHash(const QList<FileNode>& tree, ListHashes& lists) {
    const std::pair<const FileNode*, qsizetype> key(tree.constData(), tree.size());
    const auto found = lists.constFind(key);
    if (found != lists.constEnd()) return found->hash;
    const size_t hash = hashList(tree, [&](const QList<FileNode>& children) { return treeHash(children, lists); });
    lists.insert(key, ListHash{tree, hash});
    return hash;
}

Coordinator::Coordinator(WorkspaceManager& workspace, QObject* parent)
    : QObject(parent), workspace_(workspace), model_(new SidebarOutlineModel(*this, this)) {
    for (Section section : kAllSections) sectionItems_[static_cast<int>(section)] = std::make_unique<OutlineItem>(section);
    // Every replaced tree comes with this signal; only then is the tree hash worth taking again.
    connect(&workspace_.locationList(), &LocationList::locationsChanged, this, [this] { treesChanged_ = true; });
}

Coordinator::~Coordinator() = default;

void Coordinator::setOutlineView(FlatSectionOutlineView* view) {
    outlineView_ = view;
    if (!view) return;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (isProgrammaticSelection_ || !outlineView_) return;
        const QModelIndexList selected = outlineView_->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return;
        const OutlineItem* item = SidebarOutlineModel::itemAt(selected.first());
        if (!item) return;
        const bool newTab = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
        std::optional<FilePath> file;
        if (item->isNote()) file = item->as<FileNodeRow>()->url;
        if (const auto* recent = item->as<RecentFileRow>()) file = recent->url;
        if (file) {
            newTab ? workspace_.documentTabs().openFileInNewTab(*file) : workspace_.documentTabs().openFile(*file);
        } else if (const auto* document = item->as<OpenDocumentRow>()) {
            workspace_.documentTabs().activateDocument(document->id);
        } else if (const auto* tag = item->as<TagEntryRow>()) {
            emit AppBus::instance().filterByTag(tag->tag);
        }
    });
    connect(view, &QTreeView::expanded, this, &Coordinator::scheduleExpansionWrite);
    connect(view, &QTreeView::collapsed, this, &Coordinator::scheduleExpansionWrite);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &Coordinator::showContextMenu);
}

// ---- Rows

OutlineItem* Coordinator::sectionItem(Section section) const { return sectionItems_[static_cast<int>(section)].get(); }

QList<Section> Coordinator::visibleSections() const {
    if (cachedTags_.isEmpty()) return {Section::locations, Section::recents};
    return {Section::locations, Section::tags, Section::recents};
}

QList<FilePath> Coordinator::visibleRecentFiles() const {
    QSet<FilePath> open;
    for (const OpenDocument& document : workspace_.documentTabs().openDocuments()) {
        if (document.fileURL) open.insert(*document.fileURL);
    }
    QList<FilePath> visible;
    for (const FilePath& file : workspace_.recents().recentFiles()) {
        if (!open.contains(file)) visible << file;
    }
    return visible;
}

OutlineItem* Coordinator::locationItem(const QUuid& id, const FilePath& url) {
    auto& slot = locationItems_[id];
    if (slot) {
        slot->kind = LocationRow{id, url};
    } else {
        slot = std::make_shared<OutlineItem>(LocationRow{id, url});
    }
    return slot.get();
}

OutlineItem* Coordinator::nodeItem(const QUuid& location, const FileNode& node) {
    auto& slot = nodeItems_[NodeKey{location, node.url.path()}];
    FileNodeRow row{node.name, node.url, node.isHidden, node.children.has_value()};
    if (slot) {
        slot->kind = std::move(row);
    } else {
        slot = std::make_shared<OutlineItem>(std::move(row));
    }
    return slot.get();
}

OutlineItem* Coordinator::recentItem(const FilePath& url) {
    auto& slot = recentItems_[url.path()];
    if (!slot) slot = std::make_shared<OutlineItem>(RecentFileRow{url});
    return slot.get();
}

OutlineItem* Coordinator::openDocItem(const QUuid& id, const std::optional<FilePath>& fileURL,
                                      const QString& displayName) {
    auto& slot = openDocItems_[id];
    OpenDocumentRow row{id, fileURL, displayName};
    if (slot) {
        slot->kind = std::move(row);
    } else {
        slot = std::make_shared<OutlineItem>(std::move(row));
    }
    return slot.get();
}

OutlineItem* Coordinator::tagItem(const TagCount& tag) {
    auto& slot = tagItems_[tag.tag];
    if (slot) {
        slot->kind = TagEntryRow{tag.tag, tag.count};
    } else {
        slot = std::make_shared<OutlineItem>(TagEntryRow{tag.tag, tag.count});
    }
    return slot.get();
}

// ---- Loading

void Coordinator::reloadData() {
    SidebarOutlineModel::Snapshot snapshot;
    std::vector<OutlineItem*> root;
    for (Section section : visibleSections()) root.push_back(sectionItem(section));
    snapshot.emplace_back(nullptr, std::move(root));

    std::vector<OutlineItem*> locations;
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
        OutlineItem* item = locationItem(location.id, location.url);
        locations.push_back(item);
        addTree(snapshot, item, location.id, location.fileTree);
    }
    snapshot.emplace_back(sectionItem(Section::locations), std::move(locations));

    if (!cachedTags_.isEmpty()) {
        std::vector<OutlineItem*> tags;
        tags.reserve(cachedTags_.size());
        for (const TagCount& tag : cachedTags_) tags.push_back(tagItem(tag));
        snapshot.emplace_back(sectionItem(Section::tags), std::move(tags));
    }

    std::vector<OutlineItem*> recents;
    for (const OpenDocument& document : workspace_.documentTabs().openDocuments()) {
        recents.push_back(openDocItem(document.id, document.fileURL, document.displayName()));
    }
    for (const FilePath& file : visibleRecentFiles()) recents.push_back(recentItem(file));
    snapshot.emplace_back(sectionItem(Section::recents), std::move(recents));

    reloadCategories();
    updateClearRecentsButton();
    // The rows in view stay in view: the top row keeps its place when rows come or go above it.
    QPersistentModelIndex anchor;
    int anchorTop = 0;
    if (outlineView_) {
        anchor = outlineView_->indexAt(QPoint(1, 1));
        if (anchor.isValid()) anchorTop = outlineView_->visualRect(anchor).top();
    }
    model_->publish(std::move(snapshot));
    if (anchor.isValid()) {
        const int shift = outlineView_->visualRect(anchor).top() - anchorTop;
        if (shift != 0 && outlineView_->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            outlineView_->verticalScrollBar()->setValue(outlineView_->verticalScrollBar()->value() + shift);
        } else if (shift != 0) {
            outlineView_->scrollTo(anchor, QAbstractItemView::PositionAtTop);  // rows scroll whole: it was at the top
        }
    }
    // No persistent index points at a retired row any more.
    retired_.clear();
    builtFrom_.removeIf([this](decltype(builtFrom_)::iterator it) { return !model_->isShown(it.key()); });
}

void Coordinator::addTree(SidebarOutlineModel::Snapshot& snapshot, OutlineItem* parent, const QUuid& location,
                          const QList<FileNode>& nodes) {
    // The workspace rebuilds only the folders on the way to a change and shares every other subtree with the
    // tree before; a shared list shows the same rows as at the last reload, so they are taken as they are.
    auto built = builtFrom_.find(parent);
    if (built != builtFrom_.end() && built->isSharedWith(nodes) && model_->isShown(parent)) return;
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

void Coordinator::reloadTags() {
    // std::string orders UTF-8 bytes, which is code-point order.
    std::map<std::string, std::int64_t> sums;
    for (const auto& index : workspace_.locationList().vaultsInSidebarOrder()) {
        std::vector<ombrel::TagCount> tags;
        try {
            tags = index->read([](const VaultStores& s) { return s.tags().allTags(); });
        } catch (const std::exception&) {
            continue;  // a vault that cannot be read contributes nothing
        }
        for (const auto& tag : tags) sums[tag.tag] += tag.count;
    }
    cachedTags_.clear();
    cachedTags_.reserve(qsizetype(sums.size()));
    for (const auto& [tag, count] : sums) cachedTags_.append({QString::fromStdString(tag), count});
}

void Coordinator::reloadCategories() {
    const auto& preferences = workspace_.services().preferences;
    categoriesEnabled_ = preferences && preferences->boolValue(QString::fromLatin1(kSmartCategoriesKey));
    if (!categoriesEnabled_) {
        categories_.clear();
        return;
    }
    std::vector<VaultCategories> next;
    for (const auto& index : workspace_.locationList().vaultsInSidebarOrder()) {
        qint64 revision = -1;
        for (const auto& [id, open] : workspace_.indexDriver().vaultIndexes()) {
            if (open == index) revision = workspace_.indexDriver().vaultRevision(id);
        }
        auto kept = std::find_if(categories_.begin(), categories_.end(), [&](const VaultCategories& v) {
            return v.index == index.get() && v.revision == revision;
        });
        if (kept != categories_.end()) {
            next.push_back(std::move(*kept));
            continue;
        }
        VaultCategories vault{index.get(), revision, {}};
        try {
            const auto rows = index->read([](const VaultStores& s) { return s.categories().categoriesByPath(); });
            const QString root = FilePath::fromPath(QString::fromStdString(index->rootURL())).path();
            for (const auto& [path, raw] : rows) {
                if (const auto category = noteCategoryFromRawValue(raw)) {
                    vault.byPath.insert(FilePath::fromPath(root + u'/' + QString::fromStdString(path)).path(), *category);
                }
            }
        } catch (const std::exception&) {
            // a vault that cannot be read shows no dots
        }
        next.push_back(std::move(vault));
    }
    categories_ = std::move(next);
}

size_t Coordinator::locationTreeHash() {
    if (!treesChanged_) return currentTreeHash_;
    treesChanged_ = false;
    QHash<QUuid, TreeHash> next;
    size_t combined = 0;
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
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
    currentTreeHash_ = combined;
    return combined;
}

bool Coordinator::detectChanges() {
    const qsizetype locationCount = workspace_.locationList().locations().size();
    const qsizetype recentCount = workspace_.recents().recentFiles().size();
    const qsizetype openDocCount = workspace_.documentTabs().openDocuments().size();
    const size_t treeHash = locationTreeHash();
    const std::optional<QUuid> active = workspace_.documentTabs().activeDocumentID();
    const qint64 revision = workspace_.indexDriver().vaultIndexRevision();

    const bool changed = locationCount != lastLocationCount_ || recentCount != lastRecentCount_ ||
                         openDocCount != lastOpenDocCount_ || treeHash != lastLocationTreeHash_ ||
                         active != lastActiveDocumentID_ || revision != lastVaultRevision_;
    if (revision != lastVaultRevision_) reloadTags();

    lastLocationCount_ = locationCount;
    lastRecentCount_ = recentCount;
    lastOpenDocCount_ = openDocCount;
    lastLocationTreeHash_ = treeHash;
    lastActiveDocumentID_ = active;
    lastVaultRevision_ = revision;
    return changed;
}

void Coordinator::refreshIfNeeded() {
    if (!detectChanges() || !outlineView_) return;
    const bool had = hadTagsBefore_;
    hadTagsBefore_ = !cachedTags_.isEmpty();
    reloadData();
    applyFirstExpansion();
    if (!had && hadTagsBefore_) outlineView_->expand(model_->indexOf(sectionItem(Section::tags)));
    syncSelection();
}

void Coordinator::reload() {
    if (!outlineView_) return;
    reloadData();
    if (!hasLoadedOnce_) {
        hasLoadedOnce_ = true;
        const auto& preferences = workspace_.services().preferences;
        const std::optional<QString> stored =
            preferences ? preferences->text(QString::fromLatin1(kExpansionKey)) : std::nullopt;
        expandEverything_ = !stored;
        if (stored) {
            for (const QJsonValue& value : QJsonDocument::fromJson(stored->toUtf8()).array()) {
                if (value.isString()) pendingExpansion_ << value.toString();
            }
        }
    }
    applyFirstExpansion();
    syncSelection();
    hadTagsBefore_ = !cachedTags_.isEmpty();
    detectChanges();
}

void Coordinator::updateClearRecentsButton() { clearRecentsButtonShown_ = !workspace_.recents().recentFiles().isEmpty(); }

// ---- Expansion

void Coordinator::applyFirstExpansion() {
    if (!hasLoadedOnce_ || !outlineView_) return;
    const bool wasRestoring = std::exchange(restoringExpansion_, true);
    auto restore = [&](const QString& identifier) {
        if (!pendingExpansion_.contains(identifier)) return;
        OutlineItem* item = itemForPersistentID(identifier);
        if (!item) return;
        outlineView_->expand(model_->indexOf(item));
        pendingExpansion_.removeAll(identifier);
    };
    // Every tree already there at the first load: one pass over the rows instead of one per folder.
    if (expandEverything_ && !sectionsExpanded_ &&
        std::all_of(workspace_.locationList().locations().begin(), workspace_.locationList().locations().end(),
                    [](const BookmarkedLocation& location) { return !location.fileTree.isEmpty(); })) {
        outlineView_->expandAll();
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            seenLocations_.insert(location.id);
            expandedLocations_.insert(location.id);
        }
    }
    for (Section section : visibleSections()) {
        if (expandEverything_) {
            if (!sectionsExpanded_) outlineView_->expand(model_->indexOf(sectionItem(section)));
        } else {
            restore(persistentID(sectionItem(section)));
        }
    }
    sectionsExpanded_ = true;
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
        OutlineItem* item = locationItems_.value(location.id).get();
        if (!item || !model_->isShown(item)) continue;
        if (!seenLocations_.contains(location.id)) {
            seenLocations_.insert(location.id);
            if (expandEverything_) outlineView_->expand(model_->indexOf(item));
            else restore(persistentID(item));
        }
        if (expandedLocations_.contains(location.id) || location.fileTree.isEmpty()) continue;
        expandedLocations_.insert(location.id);
        if (expandEverything_) {
            for (OutlineItem* child : item->children()) {
                if (child->isFolder()) outlineView_->expandRecursively(model_->indexOf(child));
            }
        } else {
            const QString prefix = QStringLiteral("node:") + location.url.path() + u'/';
            const QStringList pending = pendingExpansion_;
            for (const QString& identifier : pending) {
                if (identifier.startsWith(prefix)) restore(identifier);
            }
        }
    }
    // What names a row of a tree that has arrived, or of no sidebar folder at all, was restored or never will be;
    // identifiers of trees still being built wait for them.
    pendingExpansion_.removeIf([&](const QString& identifier) {
        const bool isLocation = identifier.startsWith(QLatin1String("location:"));
        if (!isLocation && !identifier.startsWith(QLatin1String("node:"))) return false;
        const QString path = identifier.mid(isLocation ? 9 : 5);
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            const QString root = location.url.path();
            if (isLocation && path == root) return seenLocations_.contains(location.id);
            if (!isLocation && path.startsWith(root + u'/')) return expandedLocations_.contains(location.id);
        }
        return true;
    });
    restoringExpansion_ = wasRestoring;
}

void Coordinator::scheduleExpansionWrite() {
    // expandRecursively announces every row; one write per event-loop turn is enough.
    if (!hasLoadedOnce_ || expansionWriteQueued_) return;
    expansionWriteQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        expansionWriteQueued_ = false;
        writeExpansion();
    });
}

void Coordinator::writeExpansion() {
    const auto& preferences = workspace_.services().preferences;
    if (!outlineView_ || !preferences) return;
    QJsonArray expanded;
    std::vector<const OutlineItem*> pending(model_->rootRows().rbegin(), model_->rootRows().rend());
    while (!pending.empty()) {
        const OutlineItem* item = pending.back();
        pending.pop_back();
        if (!item->isExpandable()) continue;
        if (outlineView_->isExpanded(model_->indexOf(item))) expanded.append(persistentID(item));
        for (auto it = item->children().rbegin(); it != item->children().rend(); ++it) pending.push_back(*it);
    }
    for (const QString& identifier : pendingExpansion_) {
        if (!expanded.contains(identifier)) expanded.append(identifier);
    }
    preferences->setText(QString::fromLatin1(kExpansionKey),
                         QString::fromUtf8(QJsonDocument(expanded).toJson(QJsonDocument::Compact)));
}

// ---- Persistent identifiers

QString Coordinator::persistentID(const OutlineItem* item) {
    if (!item) return {};
    if (const auto* section = item->as<Section>()) return QStringLiteral("section:") + rawValue(*section);
    if (const auto* location = item->as<LocationRow>()) return QStringLiteral("location:") + location->url.path();
    if (const auto* node = item->as<FileNodeRow>()) return QStringLiteral("node:") + node->url.path();
    if (const auto* recent = item->as<RecentFileRow>()) return QStringLiteral("recent:") + recent->url.path();
    if (const auto* document = item->as<OpenDocumentRow>()) {
        return QStringLiteral("openDoc:") + document->id.toString(QUuid::WithoutBraces).toUpper();
    }
    if (const auto* tag = item->as<TagEntryRow>()) return QStringLiteral("tag:") + tag->tag;
    return {};
}

OutlineItem* Coordinator::itemForPersistentID(const QString& identifier) const {
    auto shown = [&](OutlineItem* item) { return item && model_->isShown(item) ? item : nullptr; };
    if (identifier.startsWith(QLatin1String("section:"))) {
        const auto section = sectionFromRawValue(identifier.mid(8));
        return section ? shown(sectionItem(*section)) : nullptr;
    }
    if (identifier.startsWith(QLatin1String("location:"))) {
        const QString path = identifier.mid(9);
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            if (location.url.path() == path) return shown(locationItems_.value(location.id).get());
        }
        return nullptr;
    }
    if (identifier.startsWith(QLatin1String("node:"))) {
        // A path lies once in a tree, so the first location that holds it is the first hit of a pre-order walk.
        const QString path = identifier.mid(5);
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            if (OutlineItem* item = shown(nodeItems_.value(NodeKey{location.id, path}).get())) return item;
        }
        return nullptr;
    }
    if (identifier.startsWith(QLatin1String("tag:"))) {
        const QString tag = identifier.mid(4);
        for (const TagCount& entry : cachedTags_) {
            if (entry.tag == tag) return shown(tagItems_.value(tag).get());
        }
        return nullptr;
    }
    return nullptr;  // recent files and open documents have no children to restore
}

// ---- Selection

void Coordinator::syncSelection() {
    if (!outlineView_) return;
    QItemSelectionModel* selection = outlineView_->selectionModel();
    const std::optional<QUuid> active = workspace_.documentTabs().activeDocumentID();
    isProgrammaticSelection_ = true;
    if (!active) {
        selection->clearSelection();
        isProgrammaticSelection_ = false;
        return;
    }
    auto visible = [&](const OutlineItem* item) {
        if (!item || !model_->isShown(item)) return false;
        for (const OutlineItem* up = item->parent(); up; up = up->parent()) {
            if (!outlineView_->isExpanded(model_->indexOf(up))) return false;
        }
        return true;
    };
    const std::optional<FilePath>& current = workspace_.documentTabs().currentFileURL();
    OutlineItem* match = nullptr;
    if (current) {
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            OutlineItem* item = nodeItems_.value(NodeKey{location.id, current->path()}).get();
            if (item && item->isNote() && visible(item)) {
                match = item;
                break;
            }
        }
    }
    if (!match) {
        OutlineItem* document = openDocItems_.value(*active).get();
        if (visible(document)) match = document;
    }
    if (!match && current) {
        OutlineItem* recent = recentItems_.value(current->path()).get();
        if (visible(recent)) match = recent;
    }
    if (match) {
        const QModelIndex index = model_->indexOf(match);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    isProgrammaticSelection_ = false;
}

// ---- Looks

std::optional<QColor> Coordinator::folderTint(const FilePath& url) const {
    const QMap<QString, QString>& colors = workspace_.decorations().folderColors();
    if (colors.isEmpty()) return std::nullopt;
    auto tintAt = [&](const QString& path) -> std::optional<QColor> {
        const auto found = colors.constFind(path);
        if (found == colors.constEnd()) return std::nullopt;
        return Theme::folderTintColor(*found);
    };
    QString path = url.path();
    if (auto tint = tintAt(path)) return tint;
    for (int level = 0; level < kMaxTintLevels; ++level) {
        const QString parent = parentPath(path);
        if (parent == path) return std::nullopt;
        path = parent;
        if (auto tint = tintAt(path)) return tint;
    }
    return std::nullopt;
}

std::optional<NoteCategory> Coordinator::category(const FilePath& note) const {
    if (!categoriesEnabled_) return std::nullopt;
    for (const VaultCategories& vault : categories_) {
        const auto found = vault.byPath.constFind(note.path());
        if (found != vault.byPath.constEnd()) return *found;
    }
    return std::nullopt;
}

QString Coordinator::folderSymbol(const FilePath& folder) const {
    return workspace_.decorations().folderIcons().value(folder.path(), QStringLiteral("folder"));
}

// ---- Drag and drop

DropTargetKind Coordinator::dropTargetKind(const OutlineItem* item) {
    if (!item) return DropTargetKind::none;
    if (item->as<LocationRow>()) return DropTargetKind::location;
    if (item->isFolder()) return DropTargetKind::folder;
    return DropTargetKind::other;
}

bool Coordinator::canDrop(DropTargetKind target, const std::optional<QString>& destination,
                          const QStringList& dragged) {
    if (target != DropTargetKind::location && target != DropTargetKind::folder) return false;
    if (!destination || dragged.isEmpty()) return false;
    for (const QString& path : dragged) {
        if (parentPath(path) == *destination || *destination == path ||
            destination->startsWith(path + u'/')) {
            return false;
        }
    }
    return true;
}

bool Coordinator::acceptDrop(const OutlineItem* target, const QStringList& dragged, int* moved) {
    if (moved) *moved = 0;
    const std::optional<FilePath> destination = target ? target->fileURL() : std::nullopt;
    if (!destination || dragged.isEmpty()) return false;
    bool allMoved = true;
    for (const QString& path : dragged) {
        if (!workspace_.fileOperations().moveItem(FilePath::fromPath(path), *destination)) {
            allMoved = false;
        } else if (moved) {
            ++*moved;
        }
    }
    return allMoved;
}

// ---- Header buttons

void Coordinator::addLocationAction() { workspace_.locationList().showOpenPanel(); }

void Coordinator::clearRecentsAction() {
    QList<QUuid> ids;
    for (const OpenDocument& document : workspace_.documentTabs().openDocuments()) ids << document.id;
    for (const QUuid& id : ids) {
        if (!workspace_.documentTabs().closeDocument(id)) return;
    }
    workspace_.recents().clearRecents();
    for (auto& item : recentItems_) retired_.push_back(std::move(item));
    for (auto& item : openDocItems_) retired_.push_back(std::move(item));
    recentItems_.clear();
    openDocItems_.clear();
    reload();
}

}  // namespace ombrel::FileExplorerOutlineView
