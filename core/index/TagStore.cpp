#include "core/index/TagStore.h"

#include "core/db/Connection.h"

namespace ombrel {

std::vector<IndexedFile> TagStore::fetchFiles(std::string_view withTag) const {
    std::vector<IndexedFile> out;
    c_.forEach(
        "SELECT f.* FROM files f\nJOIN tags t ON t.file_id = f.id\nWHERE LOWER(t.tag) = LOWER(?)\nGROUP BY "
        "f.id\nORDER BY f.filename",
        {withTag}, [&](const db::Row& r) { out.push_back(IndexedFile::fromRow(r)); });
    return out;
}

std::vector<TagCount> TagStore::allTags() const {
    std::vector<TagCount> out;
    c_.forEach("SELECT tag, COUNT(DISTINCT file_id) AS cnt\nFROM tags\nGROUP BY tag\nORDER BY tag", {},
               [&](const db::Row& r) { out.push_back({r.text("tag"), r.integer("cnt")}); });
    return out;
}

}  // namespace ombrel
