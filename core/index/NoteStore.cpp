/*
 * Reads notes from the `files` table over a borrowed connection, as whole rows or as names and
 * paths. fetchAllFiles and forEachFile both go through scan, so they share one query and order;
 * only forEachFile changes the page cache size for it.
 */
#include "core/index/NoteStore.h"

#include "core/db/Connection.h"
#include "core/db/ScopedCacheSize.h"

namespace ombrel {

namespace {

// 512 KiB holds the B-tree levels above the rows, which every row's lookup passes through.
constexpr std::int64_t kScanCacheKiB = 512;

}  // namespace

// The callback's answer is handed on to forEach, so false ends the listing early.
void NoteStore::scan(const std::function<bool(IndexedFile&&)>& onFile) const {
    c_.forEach("SELECT * FROM files ORDER BY filename", {},
               [&](const db::Row& r) { return onFile(IndexedFile::fromRow(r)); });
}

std::vector<IndexedFile> NoteStore::fetchAllFiles() const {
    std::vector<IndexedFile> out;
    scan([&](IndexedFile&& file) {
        out.push_back(std::move(file));
        // Returning true keeps the scan going to the last row.
        return true;
    });
    return out;
}

std::vector<NoteName> NoteStore::fetchAllNames() const {
    std::vector<NoteName> out;
    c_.forEach("SELECT filename, path FROM files ORDER BY filename", {},
               [&](const db::Row& r) { out.push_back({r.text(0), r.text(1)}); });
    return out;
}

void NoteStore::forEachFile(const std::function<bool(IndexedFile&&)>& onFile) const {
    // Must be a named local: it has to live until scan returns for the small cache to cover the
    // whole listing.
    const db::ScopedCacheSize cache(c_, kScanCacheKiB);
    scan(onFile);
}

std::optional<IndexedFile> NoteStore::fetchFile(std::string_view relativePath) const {
    std::optional<IndexedFile> out;
    c_.forEach("SELECT * FROM files WHERE path = ?", {relativePath}, [&](const db::Row& r) {
        out = IndexedFile::fromRow(r);
        // Stops after the first row; with no match the callback never runs and `out` stays empty.
        return false;
    });
    return out;
}

std::optional<std::string> NoteStore::path(std::int64_t fileId) const {
    std::optional<std::string> out;
    c_.forEach("SELECT path FROM files WHERE id = ?", {fileId}, [&](const db::Row& r) {
        out = r.text(0);
        return false;
    });
    return out;
}

}  // namespace ombrel
