/*
 * Keeps one category per file in file_categories and answers queries that join it with files.
 * setCategory stores the content hash a classification was made for; fileIdsNeedingCategory later
 * compares it with the file's current hash, so changed content brings the file up again. Manual
 * choices are exempt from that comparison.
 */
#include "core/index/CategoryStore.h"

#include "core/db/Connection.h"
#include "core/sys/Clock.h"

namespace ombrel {

// The upsert relies on file_id being unique. An automatic result (isManual false) meeting a manual
// row fails the WHERE, 1 = 0 OR 0 != 0, so the old row stays whole, without an error. A manual
// call replaces either kind.
void CategoryStore::setCategory(std::int64_t fileId, std::string_view category, double confidence,
                                std::string_view contentHash, bool isManual) {
    // The WHERE clause keeps a manual choice made while an automatic classification was under way.
    c_.execute(
        "INSERT INTO file_categories (file_id, category, confidence, content_hash, classified_at, "
        "is_manual)\nVALUES (?, ?, ?, ?, ?, ?)\nON CONFLICT(file_id) DO UPDATE SET\n    category = "
        "excluded.category,\n    confidence = excluded.confidence,\n    content_hash = excluded.content_hash,\n    "
        "classified_at = excluded.classified_at,\n    is_manual = excluded.is_manual\nWHERE file_categories.is_manual "
        "= 0 OR excluded.is_manual != 0",
        {fileId, category, confidence, contentHash, sys::unixNow(), isManual ? 1 : 0});
}

// Manual rows go too, after which the file counts as uncategorised and fileIdsNeedingCategory
// returns it again.
void CategoryStore::removeCategory(std::int64_t fileId) {
    c_.execute("DELETE FROM file_categories WHERE file_id = ?", {fileId});
}

std::optional<FileCategory> CategoryStore::category(std::int64_t fileId) const {
    std::optional<FileCategory> out;
    c_.forEach("SELECT category, confidence, content_hash, is_manual FROM file_categories WHERE file_id = ?",
              {fileId}, [&](const db::Row& r) {
                  out = FileCategory{r.text(0), r.real(1), r.text(2), r.integer(3) != 0};
                  return false;
              });
    return out;
}

// Selects only f.*, so that fromRow sees no columns of file_categories.
std::vector<IndexedFile> CategoryStore::fetchFiles(std::string_view category) const {
    std::vector<IndexedFile> out;
    c_.forEach(
        "SELECT f.*\nFROM files f\nINNER JOIN file_categories c ON c.file_id = f.id\nWHERE c.category = ?\nORDER BY "
        "f.modified_at DESC",
        {category}, [&](const db::Row& r) { out.push_back(IndexedFile::fromRow(r)); });
    return out;
}

std::vector<std::pair<std::string, std::string>> CategoryStore::categoriesByPath() const {
    std::vector<std::pair<std::string, std::string>> out;
    c_.forEach("SELECT f.path, c.category FROM file_categories c JOIN files f ON f.id = c.file_id", {},
               [&](const db::Row& r) { out.emplace_back(r.text(0), r.text(1)); });
    return out;
}

// Counts without joining files; a category with no rows is absent rather than zero.
std::vector<CategoryCount> CategoryStore::categoryCounts() const {
    std::vector<CategoryCount> out;
    c_.forEach("SELECT category, COUNT(*) AS cnt\nFROM file_categories\nGROUP BY category\nORDER BY cnt DESC", {},
              [&](const db::Row& r) { out.push_back({r.text(0), r.integer(1)}); });
    return out;
}

// The LEFT JOIN leaves c.file_id NULL for files never classified. Most recently modified files
// come first, so a small limit serves those; SQLite takes a negative limit as none.
std::vector<std::int64_t> CategoryStore::fileIdsNeedingCategory(std::int64_t limit) const {
    std::vector<std::int64_t> out;
    c_.forEach(
        "SELECT f.id\nFROM files f\nLEFT JOIN file_categories c ON c.file_id = f.id\nWHERE c.file_id IS NULL\n   OR "
        "(c.is_manual = 0 AND c.content_hash != f.content_hash)\nORDER BY f.modified_at DESC\nLIMIT ?",
        {limit}, [&](const db::Row& r) { out.push_back(r.integer(0)); });
    return out;
}

}  // namespace ombrel
