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

std::vector<TagCount> TagStore::allTags() const {
    std::vector<TagCount> out;
    c_.forEach("SELECT tag, COUNT(DISTINCT file_id) AS cnt\nFROM tags\nGROUP BY tag\nORDER BY tag", {},
               [&](const db::Row& r) { out.push_back({r.text("tag"), r.integer("cnt")}); });
    return out;
}

}  // namespace ombrel
