/*
 * Reads tags and note categories from the vault indexes on a single worker thread and posts each
 * result back to the reader's own thread. Tag reads carry a generation from a shared atomic
 * counter, checked before the work and again on arrival. Category reads carry a number that must
 * still match the vault's entry in categories_ when they land. That list is touched only on the
 * reader's thread, so category() can look notes up in it without a lock.
 */
#include "app/navigation/FileExplorerOutlineIndexReader.h"

#include "app/platform/CoreConversions.h"

#include "core/index/VaultIndex.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace ombrel::FileExplorerOutlineView {

IndexReader::IndexReader(QObject* parent) : QObject(parent) {
    // One read at a time: they would only contend for the same databases, and tag reads land in the order asked.
    worker_.setMaxThreadCount(1);
}

IndexReader::~IndexReader() {
    // Queued reads are dropped first so that the wait covers only the one running. The wait is
    // needed because a running job posts its result through `this`.
    worker_.clear();
    worker_.waitForDone();
}

// ---- Tags

void IndexReader::readTags(std::vector<std::shared_ptr<VaultIndex>> vaults) {
    // Counting up before queueing makes every earlier read stale: once read 3 is asked for, a
    // queued read 2 returns at its first check. One already past that check finishes, and its
    // result is dropped on arrival.
    const quint64 generation = ++*latestTagRead_;
    worker_.start([this, vaults = std::move(vaults), generation, latest = latestTagRead_] {
        if (latest->load() != generation) return;  // superseded before it started
        // std::string orders UTF-8 bytes, which is code-point order.
        std::map<std::string, std::int64_t> sums;
        for (const auto& index : vaults) {
            std::vector<ombrel::TagCount> counts;
            try {
                counts = index->read([](const VaultStores& s) { return s.tags().allTags(); });
            } catch (const std::exception&) {
                continue;  // a vault that cannot be read contributes nothing
            }
            // A tag counted 2 in one vault and 3 in another ends up as one entry of 5.
            for (const auto& count : counts) sums[count.tag] += count.count;
        }
        QList<TagCount> tags;
        tags.reserve(qsizetype(sums.size()));
        for (const auto& [tag, count] : sums) tags.append({toQString(tag), count});
        QMetaObject::invokeMethod(
            this,
            [this, generation, tags = std::move(tags)] {
                if (latestTagRead_->load() == generation) emit tagsRead(tags);
            },
            Qt::QueuedConnection);
    });
}

// ---- Categories

void IndexReader::updateCategories(bool enabled, const std::vector<VaultAtRevision>& vaults) {
    categoriesEnabled_ = enabled;
    if (!enabled) {
        categories_.clear();
        return;
    }
    std::vector<VaultCategories> next;
    next.reserve(vaults.size());
    for (const VaultAtRevision& vault : vaults) {
        auto kept = std::find_if(categories_.begin(), categories_.end(),
                                 [&](const VaultCategories& v) { return v.index == vault.index.get(); });
        VaultCategories entry;
        if (kept != categories_.end()) {
            // Moving the whole entry keeps its old byPath on show while a new read runs. Entries
            // not moved are dropped when `next` replaces the list.
            entry = std::move(*kept);
        } else {
            entry.index = vault.index.get();
        }
        // With revision 5 landed and the vault now at 6, both differ and a read starts; a further
        // call at 6 finds `reading` equal and queues nothing. A new entry has neither value, so it
        // is read whatever its revision.
        if (entry.revision != vault.revision && entry.reading != vault.revision) {
            entry.reading = vault.revision;
            entry.readNumber = ++categoryReads_;
            worker_.start([this, index = vault.index, revision = vault.revision, number = entry.readNumber] {
                QHash<QString, NoteCategory> byPath;
                try {
                    const auto rows = index->read([](const VaultStores& s) { return s.categories().categoriesByPath(); });
                    const QString root = FilePath::fromPath(toQString(index->rootURL())).path();
                    for (const auto& [path, raw] : rows) {
                        if (const auto category = noteCategoryFromRawValue(raw)) {
                            // Row paths are relative to the vault root, while category() looks up
                            // absolute ones: root /v and a/b.md give the key /v/a/b.md.
                            byPath.insert(FilePath::fromPath(root + u'/' + toQString(path)).path(),
                                          *category);
                        }
                    }
                } catch (const std::exception&) {
                    // The empty result still lands with its revision, so the failed read is not
                    // repeated at every update.
                    byPath.clear();  // a vault that cannot be read shows no dots
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, key = index.get(), number, revision, byPath = std::move(byPath)]() mutable {
                        categoriesLanded(key, number, revision, std::move(byPath));
                    },
                    Qt::QueuedConnection);
            });
        }
        next.push_back(std::move(entry));
    }
    categories_ = std::move(next);
}

void IndexReader::categoriesWritten() {
    // What each vault shows stays until the new read lands; a read under way may have missed the write.
    for (VaultCategories& vault : categories_) {
        vault.revision.reset();
        vault.reading.reset();
    }
}

void IndexReader::categoriesLanded(const VaultIndex* index, quint64 readNumber, qint64 revision,
                                   QHash<QString, NoteCategory> byPath) {
    // A vault forgotten meanwhile, or asked for again since, waits for that read.
    auto entry = std::find_if(categories_.begin(), categories_.end(),
                              [&](const VaultCategories& v) { return v.index == index && v.readNumber == readNumber; });
    if (entry == categories_.end()) return;
    entry->revision = revision;
    entry->byPath = std::move(byPath);
    emit categoriesRead();
}

std::optional<NoteCategory> IndexReader::category(const FilePath& note) const {
    if (!categoriesEnabled_) return std::nullopt;
    // Vaults are searched in the order last given to updateCategories, and the first one that
    // knows the path decides.
    for (const VaultCategories& vault : categories_) {
        const auto found = vault.byPath.constFind(note.path());
        if (found != vault.byPath.constEnd()) return *found;
    }
    return std::nullopt;
}

}  // namespace ombrel::FileExplorerOutlineView
