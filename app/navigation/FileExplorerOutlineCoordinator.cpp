/*
 * Builds the rows of the sidebar tree from workspace state and keeps expansion and selection in
 * step with it. A full load builds and publishes the rows, applies the stored expansion, selects
 * the active document's row and records a snapshot; later refreshes compare against that snapshot
 * and repeat the work when something differs. Tag lists arrive by signal and wait behind a flag
 * until a refresh picks them up. Selection made by the code is marked so that it opens nothing,
 * while selection made by the user opens the row. Expansion changes are gathered and written to
 * the preferences once per event-loop turn.
 */
#include "app/navigation/FileExplorerOutlineCoordinator.h"

#include "app/platform/Preferences.h"
#include "app/ui/AppBus.h"
#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace ombrel::FileExplorerOutlineView {

namespace {

// Counts steps above the folder itself, so a folder's own colour is looked up in addition to these
// 20 levels.
constexpr int kMaxTintLevels = 20;

}  // namespace

// Members are initialised in the order the header declares them. The row builder takes a reference
// to the model, so model_ must stay declared before rows_, and workspace_ before both, because the
// symbol callback given to the model reads it.
Coordinator::Coordinator(WorkspaceManager& workspace, AppBus& bus, QObject* parent)
    : QObject(parent),
      workspace_(workspace),
      bus_(bus),
      model_(new SidebarOutlineModel([this](const FilePath& folder) { return folderSymbol(folder); }, this)),
      rows_(*model_),
      drops_(workspace),
      actions_(workspace) {
    // Every replaced tree comes with this signal; only then is the tree hash worth taking again.
    connect(&workspace_.locationList(), &LocationList::locationsChanged, this,
            [this] { treesChanged_ = true; });
    // A landed list rebuilds nothing by itself: tagsLanded() stores it and raises a flag, which
    // the next refreshIfNeeded() finds through detectChanges().
    connect(&indexReader_, &IndexReader::tagsRead, this, &Coordinator::tagsLanded);
    // Categories only colour the dots of rows already there.
    connect(&indexReader_, &IndexReader::categoriesRead, this, [this] {
        if (outlineView_) outlineView_->viewport()->update();
    });
    // The builder forgets its old RECENTS rows before the reload; in the other order the rows
    // would be built with them still known.
    connect(&actions_, &Actions::recentsCleared, this, [this] {
        rows_.forgetRecents();
        reload();
    });
    // Folder icons and colours are not among the values detectChanges() compares, so the timer
    // would not notice the choice and the rows are rebuilt from here.
    connect(&actions_, &Actions::folderLookChosen, this, [this] {
        reloadData();
        syncSelection();
    });
    connect(&actions_, &Actions::iconPickerClosed, this, [this] {
        reloadData();
        if (outlineView_) outlineView_->viewport()->update();
    });
}

Coordinator::~Coordinator() = default;

// A null view is stored and passed on to the actions, and nothing is connected. The view must
// already have its model: Qt creates a new selection model in setModel(), and a connection made
// before that would listen to the wrong object.
void Coordinator::setOutlineView(FlatSectionOutlineView* view) {
    outlineView_ = view;
    actions_.setOutlineView(view);
    if (!view) return;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // syncSelection() raises this flag around its own changes. Without the test, following the
        // active document would open a row again as if the user had picked it.
        if (isProgrammaticSelection_ || !outlineView_) return;
        const QModelIndexList selected = outlineView_->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) return;
        const OutlineItem* item = SidebarOutlineModel::itemAt(selected.first());
        if (!item) return;
        // A tag row opens its list on Return or a click only: reached by an arrow or by typing its first
        // letters, it is only selected, and the keys that follow stay in the sidebar.
        if (item->as<TagEntryRow>()) return;
        // The click state is read before the open starts, and openRow() applies it to notes and
        // recent files; an open-document row just activates its tab.
        const bool newTab = outlineView_->isControlClicking();
        outlineView_->keepKeyboardAcross([&] { openRow(*item, newTab); });
    });
    // Return opens the row's note where it is not shown yet and takes the keyboard to it; Tab only goes there.
    connect(view, &FlatSectionOutlineView::rowEntered, this, [this](const QModelIndex& index) {
        const OutlineItem* item = SidebarOutlineModel::itemAt(index);
        // The order of the tests matters. A tag row announces its list and stops there; other rows
        // are opened first and compared with the active document afterwards, so the keyboard moves
        // when the open succeeded and the row really stands for what is shown. Section and
        // location rows fail at openRow() and keep the keyboard in the sidebar.
        if (item && !openTagList(*item) && openRow(*item, false) && standsForActiveDocument(*item))
            emit keyboardToDocumentRequested();
    });
    // The selection handler skips tag rows, so this is where a click opens their list. It also
    // works on a tag row that is already selected, where no selection change is sent. For other
    // rows openTagList() returns false and the click adds nothing.
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (const OutlineItem* item = SidebarOutlineModel::itemAt(index)) openTagList(*item);
    });
    connect(view, &FlatSectionOutlineView::keyboardLeaving, this, &Coordinator::keyboardToDocumentRequested);
    connect(view, &QTreeView::expanded, this, &Coordinator::scheduleExpansionWrite);
    connect(view, &QTreeView::collapsed, this, &Coordinator::scheduleExpansionWrite);
}

bool Coordinator::openTagList(const OutlineItem& item) {
    const auto* tag = item.as<TagEntryRow>();
    if (!tag) return false;
    emit bus_.filterByTag(tag->tag);
    return true;
}

// Notes and recent files both come down to a path and share one way of opening; an open document
// has an id and may have no file, so it is activated by id. Sections, locations, folders and tags
// fall through to false.
bool Coordinator::openRow(const OutlineItem& item, bool inNewTab) {
    std::optional<FilePath> file;
    if (item.isNote()) file = item.as<FileNodeRow>()->url;
    if (const auto* recent = item.as<RecentFileRow>()) file = recent->url;
    DocumentTabs& tabs = workspace_.documentTabs();
    if (file) return inNewTab ? tabs.openFileInNewTab(*file) : tabs.openFile(*file);
    if (const auto* document = item.as<OpenDocumentRow>()) return tabs.activateDocument(document->id);
    return false;
}

// An open-document row is matched by id, so of two tabs on the same file just the active one
// matches. Note and recent rows are matched by path and need both an active document and a current
// file; an unsaved document therefore matches through its tab row alone.
bool Coordinator::standsForActiveDocument(const OutlineItem& item) const {
    const DocumentTabs& tabs = workspace_.documentTabs();
    if (const auto* document = item.as<OpenDocumentRow>()) return document->id == tabs.activeDocumentID();
    const std::optional<FilePath>& current = tabs.currentFileURL();
    if (!current || !tabs.activeDocumentID()) return false;
    if (item.isNote()) return item.as<FileNodeRow>()->url == *current;
    if (const auto* recent = item.as<RecentFileRow>()) return recent->url == *current;
    return false;
}

// ---- Loading

void Coordinator::reloadData() {
    SidebarOutlineModel::Snapshot snapshot = rows_.build(
        RowBuilder::Inputs{workspace_.locationList().locations(), workspace_.documentTabs().openDocuments(),
                           workspace_.recents().recentFiles(), cachedTags_});
    // These tags are now being shown, so the mark is used up. refreshIfNeeded() copies it before
    // calling here, because it still needs the answer afterwards.
    landedTagsAreFirstLoads_ = false;
    updateCategories();
    clearRecentsButtonShown_ = !workspace_.recents().recentFiles().isEmpty();
    // The rows in view stay in view: the top row keeps its place when rows come or go above it.
    QPersistentModelIndex anchor;
    // The top row and its offset must be measured before publish() changes the layout. The
    // persistent index follows the row to its new place and turns invalid if the row is gone, in
    // which case the scroll position is left alone.
    int anchorTop = 0;
    if (outlineView_) {
        anchor = outlineView_->indexAt(QPoint(1, 1));
        if (anchor.isValid()) anchorTop = outlineView_->visualRect(anchor).top();
    }
    model_->publish(std::move(snapshot));
    if (anchor.isValid()) {
        // With pixel scrolling the bar moves by as much as the row did. If the top row stood at -6
        // and two rows of 24 pixels came in above it, it now stands at 42: the shift is 48, and
        // adding 48 to the bar puts the row back at -6.
        const int shift = outlineView_->visualRect(anchor).top() - anchorTop;
        if (shift != 0 && outlineView_->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
            outlineView_->verticalScrollBar()->setValue(outlineView_->verticalScrollBar()->value() + shift);
        } else if (shift != 0) {
            outlineView_->scrollTo(anchor, QAbstractItemView::PositionAtTop);  // rows scroll whole: it was at the top
        }
    }
    rows_.published();
}

void Coordinator::tagsLanded(const QList<TagCount>& tags) {
    // The pending mark is taken before the comparison, so an unchanged first answer uses it up
    // too. Otherwise a much later list would pass for the first load's and TAGS would not open
    // when it appears.
    const bool forFirstLoad = std::exchange(firstLoadTagsPending_, false);
    if (tags == cachedTags_) return;
    cachedTags_ = tags;
    tagsChanged_ = true;
    landedTagsAreFirstLoads_ = forFirstLoad;
}

void Coordinator::updateCategories() {
    const auto& preferences = workspace_.services().preferences;
    const bool enabled = preferences && preferences->boolValue(QString::fromLatin1(kSmartCategoriesKey));
    std::vector<IndexReader::VaultAtRevision> vaults;
    if (enabled) {
        for (const auto& index : workspace_.locationList().vaultsInSidebarOrder()) {
            // A vault for which the driver lists no matching index keeps -1. With the preference
            // off or no preferences at hand, the reader is called with false and an empty list.
            qint64 revision = -1;
            for (const auto& [id, open] : workspace_.indexDriver().vaultIndexes()) {
                if (open == index) revision = workspace_.indexDriver().vaultRevision(id);
            }
            vaults.push_back({index, revision});
        }
    }
    indexReader_.updateCategories(enabled, vaults);
}

// Such a write leaves the vault revisions as they were, so the reader is told of it first and then
// asked again with the same revisions.
void Coordinator::categoriesWritten() {
    indexReader_.categoriesWritten();
    updateCategories();
}

bool Coordinator::detectChanges() {
    const qsizetype locationCount = workspace_.locationList().locations().size();
    const qsizetype recentCount = workspace_.recents().recentFiles().size();
    const qsizetype openDocCount = workspace_.documentTabs().openDocuments().size();
    // Hashing walks the trees, so the last hash is kept and reused until locationsChanged raises
    // the flag. The flag starts out true, which makes the first call take a hash.
    if (treesChanged_) {
        treesChanged_ = false;
        currentTreeHash_ = rows_.locationTreeHash(workspace_.locationList().locations());
    }
    const std::optional<QUuid> active = workspace_.documentTabs().activeDocumentID();
    const qint64 revision = workspace_.indexDriver().vaultIndexRevision();
    // A tab that shows another note (a click, the switcher, a link) and a recent file coming to the top change
    // no count, but they change what the RECENTS rows name.
    size_t recentsHash = 0;
    // Each step feeds the previous hash in as the seed, so order counts: tabs A, B and tabs B, A
    // have the same count but different hashes.
    for (const OpenDocument& document : workspace_.documentTabs().openDocuments())
        recentsHash = qHashMulti(recentsHash, document.id, document.displayName(),
                                 document.fileURL ? document.fileURL->path() : QString());
    for (const FilePath& file : workspace_.recents().recentFiles()) recentsHash = qHashMulti(recentsHash, file.path());

    // The tag flag stands last and is read, and cleared, when all the comparisons before it found
    // no difference. If one of them already gave true, the flag stays up and the next call reports
    // it.
    const bool changed = locationCount != lastLocationCount_ || recentCount != lastRecentCount_ ||
                         openDocCount != lastOpenDocCount_ || currentTreeHash_ != lastLocationTreeHash_ ||
                         active != lastActiveDocumentID_ || revision != lastVaultRevision_ ||
                         recentsHash != lastRecentsHash_ || std::exchange(tagsChanged_, false);
    // Compared before the snapshot below overwrites the old revision. Going from 6 to 7 starts one
    // read and returns true; the next call sees 7 and 7 and starts none, and the list is reported
    // through tagsChanged_ once it lands.
    if (revision != lastVaultRevision_)
        indexReader_.readTags(workspace_.locationList().vaultsInSidebarOrder());

    lastLocationCount_ = locationCount;
    lastRecentCount_ = recentCount;
    lastOpenDocCount_ = openDocCount;
    lastRecentsHash_ = recentsHash;
    lastLocationTreeHash_ = currentTreeHash_;
    lastActiveDocumentID_ = active;
    lastVaultRevision_ = revision;
    return changed;
}

void Coordinator::refreshIfNeeded() {
    if (!detectChanges()) {
        // A note opened in the shown tab (the quick switcher, a link, a file from the system) changes no count
        // and no tab: nothing to reload, but the highlighted row must be the new note's.
        if (outlineView_ && workspace_.documentTabs().currentFileURL() != syncedFile_) syncSelection();
        return;
    }
    if (!outlineView_) return;
    // Both values are copied before they change: the next lines replace hadTagsBefore_, and
    // reloadData() clears the first-load mark.
    const bool had = hadTagsBefore_;
    const bool asFirstLoad = landedTagsAreFirstLoads_;
    hadTagsBefore_ = !cachedTags_.isEmpty();
    // A recent note's row the user opened goes once its note is in a tab: the tab's row takes its place.
    const QModelIndexList chosen = outlineView_->selectionModel()->selectedIndexes();
    const OutlineItem* before = chosen.isEmpty() ? nullptr : SidebarOutlineModel::itemAt(chosen.first());
    // Worked out before reloadData(), since publishing can remove the recent row in question.
    // syncSelection() uses the answer once, to prefer the document's tab row over its row in the
    // tree.
    selectionInRecents_ = before && (before->as<RecentFileRow>() || before->as<OpenDocumentRow>()) &&
                          standsForActiveDocument(*before);
    reloadData();
    applyFirstExpansion();
    // TAGS opens when it appears, unless these are the tags of the first load, which restores what was stored.
    if (!had && hadTagsBefore_ && (expandEverything_ || !asFirstLoad)) {
        outlineView_->expand(model_->indexOf(sectionItem(Section::tags)));
    }
    syncSelection();
}

// The order is fixed: rows must exist before they can be expanded, and expansion must be in place
// before syncSelection(), which passes over rows inside collapsed parents.
void Coordinator::reload() {
    if (!outlineView_) return;
    reloadData();
    const bool firstLoad = !hasLoadedOnce_;
    if (firstLoad) {
        hasLoadedOnce_ = true;
        const auto& preferences = workspace_.services().preferences;
        const std::optional<QString> stored =
            preferences ? preferences->text(QString::fromLatin1(kExpansionKey)) : std::nullopt;
        // A missing value and an empty list differ. With nothing stored everything is expanded; a
        // stored "[]" expands nothing, because the user had closed every row.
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
    // Must run before detectChanges(), which starts the tag read on this same difference and then
    // stores the revision, after which the two would be equal.
    if (firstLoad && workspace_.indexDriver().vaultIndexRevision() != lastVaultRevision_)
        firstLoadTagsPending_ = true;
    // The result is not needed. The call records what was just loaded, so the next timer tick does
    // not reload for it again.
    detectChanges();
}

// ---- Expansion

void Coordinator::applyFirstExpansion() {
    if (!hasLoadedOnce_ || !outlineView_) return;
    const bool wasRestoring = std::exchange(restoringExpansion_, true);
    auto restore = [&](const QString& identifier) {
        // An identifier is applied once and then dropped, so a row the user closes later is not
        // opened again by the next reload. When its row is not shown yet, the identifier stays
        // pending.
        if (!pendingExpansion_.contains(identifier)) return;
        OutlineItem* item = itemForPersistentID(identifier);
        if (!item) return;
        outlineView_->expand(model_->indexOf(item));
        pendingExpansion_.removeAll(identifier);
    };
    // Every tree already there at the first load: one pass over the rows instead of one per folder.
    if (expandEverything_ && !sectionsExpanded_ &&
        std::all_of(workspace_.locationList().locations().begin(),
                    workspace_.locationList().locations().end(),
                    [](const BookmarkedLocation& location) { return !location.fileTree.isEmpty(); })) {
        outlineView_->expandAll();
        // Marking the locations as done keeps the loop below from expanding them again, now or
        // after a reload in which the user has closed some.
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            seenLocations_.insert(location.id);
            expandedLocations_.insert(location.id);
        }
    }
    for (Section section : RowBuilder::visibleSections(cachedTags_)) {
        if (expandEverything_) {
            if (!sectionsExpanded_) outlineView_->expand(model_->indexOf(sectionItem(section)));
        } else {
            restore(persistentID(sectionItem(section)));
        }
    }
    sectionsExpanded_ = true;
    for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
        OutlineItem* item = rows_.locationRow(location.id);
        // A location without a shown row is left unmarked, so its first expansion is tried again
        // at a later reload.
        if (!item || !model_->isShown(item)) continue;
        if (!seenLocations_.contains(location.id)) {
            seenLocations_.insert(location.id);
            if (expandEverything_) outlineView_->expand(model_->indexOf(item));
            else restore(persistentID(item));
        }
        // An empty tree counts as not arrived: the location stays unmarked and its folders are
        // expanded once a reload finds nodes in it.
        if (expandedLocations_.contains(location.id) || location.fileTree.isEmpty()) continue;
        expandedLocations_.insert(location.id);
        if (expandEverything_) {
            for (OutlineItem* child : item->children()) {
                if (child->isFolder()) outlineView_->expandRecursively(model_->indexOf(child));
            }
        } else {
            // The closing slash keeps siblings apart: for /a/Notes the prefix is "node:/a/Notes/",
            // which does not match "node:/a/Notes2/x".
            const QString prefix = QStringLiteral("node:") + location.url.path() + u'/';
            // The loop runs over a copy because restore() removes entries from pendingExpansion_.
            const QStringList pending = pendingExpansion_;
            for (const QString& identifier : pending) {
                if (identifier.startsWith(prefix)) restore(identifier);
            }
        }
    }
    // What names a row of a tree that has arrived, or of no sidebar folder at all, was restored or never will be;
    // identifiers of trees still being built wait for them.
    pendingExpansion_.removeIf([&](const QString& identifier) {
        // Section and tag identifiers are kept, since their rows may appear later. For "node:/a/b"
        // the 5 characters of the prefix are cut off and /a/b is compared with each root: under /a
        // it is dropped once that tree had its expansion, and with no root above it, it is dropped
        // at once.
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
    // Nothing is queued before the first load, so expansion signals from that time cannot
    // overwrite the stored value before reload() has read it.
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
    // Rows are pushed in reverse so that they come off the stack in display order. The walk also
    // enters collapsed rows, so a folder left open inside a closed one is stored as well.
    std::vector<const OutlineItem*> pending(model_->rootRows().rbegin(), model_->rootRows().rend());
    while (!pending.empty()) {
        const OutlineItem* item = pending.back();
        pending.pop_back();
        if (!item->isExpandable()) continue;
        if (outlineView_->isExpanded(model_->indexOf(item))) expanded.append(persistentID(item));
        for (auto it = item->children().rbegin(); it != item->children().rend(); ++it) pending.push_back(*it);
    }
    // Identifiers still waiting for their trees are written back. Without this, a write made while
    // a tree is being built would lose the expansion stored for it.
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
    // The builder may hold a row that the model does not show; such a row counts as not found,
    // since the view could not expand it.
    auto shown = [&](OutlineItem* item) { return item && model_->isShown(item) ? item : nullptr; };
    if (identifier.startsWith(QLatin1String("section:"))) {
        const auto section = sectionFromRawValue(identifier.mid(8));
        return section ? shown(sectionItem(*section)) : nullptr;
    }
    if (identifier.startsWith(QLatin1String("location:"))) {
        const QString path = identifier.mid(9);
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            if (location.url.path() == path) return shown(rows_.locationRow(location.id));
        }
        return nullptr;
    }
    if (identifier.startsWith(QLatin1String("node:"))) {
        // A path lies once in a tree, so the first location that holds it is the first hit of a pre-order walk.
        const QString path = identifier.mid(5);
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            if (OutlineItem* item = shown(rows_.nodeRow(location.id, path))) return item;
        }
        return nullptr;
    }
    if (identifier.startsWith(QLatin1String("tag:"))) {
        const QString tag = identifier.mid(4);
        // The tag must be in the current list before the builder is asked, so a tag that has gone
        // gives null.
        for (const TagCount& entry : cachedTags_) {
            if (entry.tag == tag) return shown(rows_.tagRow(tag));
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
    const std::optional<FilePath>& current = workspace_.documentTabs().currentFileURL();
    // Recorded before any early return. refreshIfNeeded() compares against it, and a stale value
    // would make it call here at every tick.
    syncedFile_ = current;
    // Every way out below must lower this again; left raised, it would make the selection handler
    // ignore the user's own choices.
    isProgrammaticSelection_ = true;
    if (!active) {
        selection->clearSelection();
        isProgrammaticSelection_ = false;
        return;
    }
    // A row counts when it is in the model and every row above it is expanded, so the selection
    // never lands on a row hidden in a closed folder.
    auto visible = [&](const OutlineItem* item) {
        if (!item || !model_->isShown(item)) return false;
        for (const OutlineItem* up = item->parent(); up; up = up->parent()) {
            if (!outlineView_->isExpanded(model_->indexOf(up))) return false;
        }
        return true;
    };
    const QModelIndexList selectedRows = selection->selectedIndexes();
    const OutlineItem* selected = selectedRows.isEmpty() ? nullptr : SidebarOutlineModel::itemAt(selectedRows.first());
    // A row of the active document the user went to (its tab or recent row in RECENTS) stays: the next arrow key
    // goes on from there.
    if (selected && visible(selected) && standsForActiveDocument(*selected)) {
        isProgrammaticSelection_ = false;
        return;
    }
    OutlineItem* match = nullptr;
    if (std::exchange(selectionInRecents_, false)) {
        OutlineItem* document = rows_.openDocumentRow(*active);
        if (visible(document)) match = document;
    }
    if (!match && current) {
        // The same note can lie in several locations; the first one, in list order, whose row is
        // in view wins. A copy inside a closed folder is passed over for one that can be seen.
        for (const BookmarkedLocation& location : workspace_.locationList().locations()) {
            OutlineItem* item = rows_.nodeRow(location.id, current->path());
            if (item && item->isNote() && visible(item)) {
                match = item;
                break;
            }
        }
    }
    // Next comes the tab's row, which also serves documents without a file, and last the recent
    // file's row.
    if (!match) {
        OutlineItem* document = rows_.openDocumentRow(*active);
        if (visible(document)) match = document;
    }
    if (!match && current) {
        OutlineItem* recent = rows_.recentRow(current->path());
        if (visible(recent)) match = recent;
    }
    if (match) {
        const QModelIndex index = model_->indexOf(match);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else if (selected && !selected->as<TagEntryRow>() && !standsForActiveDocument(*selected)) {
        // The active document has no row in view; a row of another note must not look like its.
        selection->clearSelection();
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
    // With just /a coloured, /a/b/c fails on its own path, then on /a/b, and takes the colour of
    // /a at the second step. A path that is its own parent is the top, and the search ends there
    // without a tint.
    for (int level = 0; level < kMaxTintLevels; ++level) {
        const QString parent = parentPath(path);
        if (parent == path) return std::nullopt;
        path = parent;
        if (auto tint = tintAt(path)) return tint;
    }
    return std::nullopt;
}

// The icon is looked up for this exact path; unlike the tint, it is not inherited from folders
// above. The model calls this through the callback given to it in the constructor.
QString Coordinator::folderSymbol(const FilePath& folder) const {
    return workspace_.decorations().folderIcons().value(folder.path(), QStringLiteral("folder"));
}

}  // namespace ombrel::FileExplorerOutlineView
