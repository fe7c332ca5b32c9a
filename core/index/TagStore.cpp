#include "core/index/TagStore.h"

#include "core/db/Connection.h"
#include "core/sys/Text.h"

namespace ombrel {

std::vector<IndexedFile> TagStore::fetchFiles(std::string_view withTag) const {
    std::vector<IndexedFile> out;
    // Tags are stored lower-cased, so lower-casing the argument alone finds the same rows, uses the tag index,
    // and folds every letter (SQLite's LOWER folds only A to Z, so "CAFÉ" never found "café").
    const std::string tag = text::lowercased(withTag);
    c_.forEach("SELECT f.* FROM files f\nJOIN tags t ON t.file_id = f.id\nWHERE t.tag = ?\nGROUP BY f.id\nORDER BY "
               "f.filename",
               {std::string_view(tag)}, [&](const db::Row& r) { out.push_back(IndexedFile::fromRow(r)); });
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> TagStore::allTaggedNotes() const {
    std::vector<std::pair<std::string, std::int64_t>> out;
    c_.forEach("SELECT DISTINCT tag, file_id FROM tags\nORDER BY tag, file_id", {},
               [&](const db::Row& r) { out.emplace_back(r.text(0), r.integer(1)); });
    return out;
}

std::vector<TagCount> TagStore::allTags() const {
    std::vector<TagCount> out;
    // The kept counts, except for tags whose rows changed since they were counted: those are counted from
    // their rows (the covering index), so the answer never depends on a writer having settled them.
    c_.forEach("SELECT tag, files FROM tag_counts\nWHERE tag NOT IN (SELECT tag FROM tag_counts_stale)\nUNION ALL\n"
               "SELECT tag, COUNT(DISTINCT file_id) FROM tags\nWHERE tag IN (SELECT tag FROM tag_counts_stale)\n"
               "GROUP BY tag\nORDER BY 1",
               {}, [&](const db::Row& r) { out.push_back({r.text(0), r.integer(1)}); });
    return out;
}

void TagStore::settleCounts() {
    c_.execute("DELETE FROM tag_counts WHERE tag IN (SELECT tag FROM tag_counts_stale)");
    c_.execute("INSERT INTO tag_counts (tag, files)\nSELECT tag, COUNT(DISTINCT file_id) FROM tags\n"
               "WHERE tag IN (SELECT tag FROM tag_counts_stale)\nGROUP BY tag");
    c_.execute("DELETE FROM tag_counts_stale");
}

}  // namespace ombrel
