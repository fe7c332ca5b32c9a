#pragma once

#include <cstdint>
#include <string>

namespace ombrel::db {
class Row;
}

namespace ombrel {

// One row of the table `files`.
struct IndexedFile {
    std::int64_t id = 0;      // also the rowid of the note's files_fts row
    std::string path;         // vault-relative, "/"-separated, no leading "/"
    std::string filename;     // last component without its extension
    std::string contentHash;  // 64 lowercase hex digits of SHA-256 over the file's bytes
    double modifiedAt = 0;    // seconds since 1970
    double indexedAt = 0;     // seconds since 1970

    // Reads the columns "id", "path", "filename", "content_hash", "modified_at" and "indexed_at".
    static IndexedFile fromRow(const db::Row& row);

    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
};

}  // namespace ombrel
