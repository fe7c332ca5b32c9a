// The tags of a vault index (table `tags`, filled by the indexing pass): the notes that carry a tag, and every
// tag with the number of notes that carry it. Tags are stored lower-cased and without their "#"; a note has one
// row per occurrence, and both questions count it once.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block.
// Failure: every function raises the database's error (db::DbError) when a statement fails and logs nothing;
// an empty answer means that no row matched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/IndexedFile.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

struct TagCount {
    std::string tag;
    std::int64_t count = 0;  // distinct notes
    friend bool operator==(const TagCount&, const TagCount&) = default;
};

class TagStore {
public:
    explicit TagStore(db::Connection& c) : c_(c) {}

    // The notes carrying `tag` (the argument lower-cased in full Unicode, given without "#"), each once, by file name.
    std::vector<IndexedFile> fetchFiles(std::string_view withTag) const;
    // Every note carrying each stored tag as (tag, note id), each pair once, in byte order of the tags: what
    // fetchFiles answers tag by tag, read in one statement for a caller that wants every tag.
    std::vector<std::pair<std::string, std::int64_t>> allTaggedNotes() const;
    // Every stored tag with its number of notes, in byte order of the tags. Reads one kept count per tag; only
    // tags whose rows changed since the last `settleCounts` are counted from their rows.
    std::vector<TagCount> allTags() const;
    // Counts again the tags whose rows changed since they were last counted. Writers only (inside a write block):
    // the indexing pass calls it before its commit.
    void settleCounts();

private:
    db::Connection& c_;
};

}  // namespace ombrel
