/*
 * Sums category counts over the vaults that a supplied function returns and keeps them as rows,
 * with note lists for the expanded categories. A tick that finds a change, a toggle and a manual
 * change all end in rowsChanged; where categoriesWritten follows, it comes second, so its
 * listeners already read the new rows. Which categories are expanded is kept apart from the rows,
 * so a rebuild can replace them wholesale and refill the lists. The vaults are asked for anew on
 * each use and not held here.
 */
#include "app/ai/SmartCategoriesViewModel.h"

#include "app/ai/AutoCategorizer.h"
#include "app/platform/CoreConversions.h"
#include "app/workspace/LocationList.h"
#include "app/workspace/NoteText.h"
#include "core/index/VaultIndex.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace ombrel {

SmartCategoriesViewModel::SmartCategoriesViewModel(Vaults vaults, Revision revision, QObject* parent)
    : QObject(parent), vaults_(std::move(vaults)), revision_(std::move(revision)) {
    timer_.setInterval(kRefreshIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &SmartCategoriesViewModel::refresh);
    timer_.start();
}

SmartCategoriesViewModel* SmartCategoriesViewModel::forWorkspace(LocationList& locations, QObject* parent) {
    // Both functions may outlive the LocationList. Once it is destroyed the pointer is null: no
    // vaults and revision -1, so the next tick that sees the revision change empties the rows.
    QPointer<LocationList> weak(&locations);
    return new SmartCategoriesViewModel(
        [weak] { return weak ? weak->vaultsInSidebarOrder() : std::vector<std::shared_ptr<VaultIndex>>(); },
        [weak] { return weak ? weak->indexDriver().vaultIndexRevision() : qint64(-1); }, parent);
}

std::vector<SmartCategoriesViewModel::Row> SmartCategoriesViewModel::computeRows() const {
    // Indexed by the enum's value, which therefore has to run from 0 to one below the size of
    // kAllNoteCategories.
    std::array<std::int64_t, kAllNoteCategories.size()> totals{};
    for (const std::shared_ptr<VaultIndex>& index : vaults_()) {
        if (!index) continue;
        std::vector<CategoryCount> counts;
        try {
            counts = index->read([](const VaultStores& s) { return s.categories().categoryCounts(); });
        } catch (const std::exception&) {
            continue;  // an unreadable vault adds nothing
        }
        for (const CategoryCount& c : counts)
            if (const std::optional<NoteCategory> category = noteCategoryFromRawValue(c.category))
                totals[static_cast<std::size_t>(*category)] += c.count;
    }
    std::vector<Row> rows;
    for (NoteCategory category : kAllNoteCategories)
        if (const std::int64_t total = totals[static_cast<std::size_t>(category)]; total >= 1)
            rows.push_back(Row{category, total, {}});
    return rows;
}

std::vector<SmartCategoriesViewModel::ListedNote> SmartCategoriesViewModel::loadFiles(NoteCategory category) const {
    std::vector<ListedNote> notes;
    for (const std::shared_ptr<VaultIndex>& index : vaults_()) {
        if (!index) continue;
        const QString root = toQString(index->rootURL());
        for (IndexedFile& file : index->filesInCategory(rawValue(category))) notes.push_back({root, std::move(file)});
    }
    // Stable, so notes with equal times stay in the vaults' order and, within a vault, in the
    // order its index gave.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ListedNote& a, const ListedNote& b) { return a.file.modifiedAt > b.file.modifiedAt; });
    return notes;
}

void SmartCategoriesViewModel::refresh() {
    // Without a revision function this is -1, the initial lastRevision_, so such a model goes
    // straight to comparing counts.
    const qint64 revision = revision_ ? revision_() : -1;
    if (revision != lastRevision_) {
        lastRevision_ = revision;
        rebuild();
        return;
    }
    const std::vector<Row> fresh = computeRows();
    // Compares only category and count: computeRows() leaves the files empty, so Row's own ==
    // would report a difference whenever an expanded row holds notes.
    const bool same = std::equal(fresh.begin(), fresh.end(), rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        return a.category == b.category && a.count == b.count;
    });
    if (same) return;
    rebuild();
    emit categoriesWritten();
}

void SmartCategoriesViewModel::rebuild() {
    rows_ = computeRows();
    // An expanded category that has no row now stays in expanded_, so its list is filled again
    // once it has a note.
    for (Row& row : rows_)
        if (isExpanded(row.category)) row.files = loadFiles(row.category);
    emit rowsChanged();
}

void SmartCategoriesViewModel::toggleExpanded(NoteCategory category) {
    // removeOne() returns true if the category was expanded, so one call both tests and collapses.
    // Only this row's notes change; the counts stay as last computed.
    if (expanded_.removeOne(category)) {
        for (Row& row : rows_)
            if (row.category == category) row.files.clear();
    } else {
        expanded_ << category;
        for (Row& row : rows_)
            if (row.category == category) row.files = loadFiles(category);
    }
    emit rowsChanged();
}

std::shared_ptr<VaultIndex> SmartCategoriesViewModel::vault(const QString& root) const {
    // Compares the same converted string that loadFiles() stored as vaultRoot. Null when that
    // vault is no longer among the open ones.
    for (const std::shared_ptr<VaultIndex>& index : vaults_())
        if (index && toQString(index->rootURL()) == root) return index;
    return nullptr;
}

void SmartCategoriesViewModel::setCategory(const QString& vaultRoot, std::int64_t fileId, NoteCategory category) {
    if (const std::shared_ptr<VaultIndex> index = vault(vaultRoot)) {
        const std::optional<std::string> path = index->absolutePath(fileId);
        // A note whose path or text cannot be had counts as empty text; its category is still
        // written.
        const QString text = path ? readNoteText(FilePath::fromPath(toQString(*path))).value_or(QString()) : QString();
        AutoCategorizer::writeCategory(*index, fileId, category, 1.0, AutoCategorizer::contentHash(text), true);
    }
    rebuild();
    emit categoriesWritten();
}

void SmartCategoriesViewModel::clearCategory(const QString& vaultRoot, std::int64_t fileId) {
    if (const std::shared_ptr<VaultIndex> index = vault(vaultRoot)) {
        try {
            index->write([&](VaultStores& s) { s.categories().removeCategory(fileId); });
        } catch (const std::exception&) {
            // Ignored: the panel shows what the index holds.
        }
    }
    rebuild();
    emit categoriesWritten();
}

}  // namespace ombrel
