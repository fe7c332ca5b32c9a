// The notes of a vault index (table `files`): every note in name order, one note by path, the stored path of
// an id.
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block.
// Failure: every function raises the database's error (db::DbError) when a statement fails (a busy or damaged
// database, a missing table) and logs nothing; an empty answer means that no row matched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/IndexedFile.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

// A note's name and where it is, without the rest of its row.
struct NoteName {
    std::string filename;  // last component without its extension
    std::string path;      // vault-relative
    friend bool operator==(const NoteName&, const NoteName&) = default;
};

class NoteStore {
public:
    explicit NoteStore(db::Connection& c) : c_(c) {}

    // Every note: "SELECT * FROM files ORDER BY filename", file names in byte order.
    std::vector<IndexedFile> fetchAllFiles() const;
    // The rows of fetchAllFiles one at a time, in the same order, none of them kept; `onFile` returns false to
    // stop. A listing reads each row once, so the connection's page cache is kept small while it runs, which
    // keeps the memory of a large listing near the size of what the caller keeps.
    void forEachFile(const std::function<bool(IndexedFile&&)>& onFile) const;
    // The names and paths of every note, in the order of fetchAllFiles: what a completion list needs, read
    // through the file-name index without building whole rows.
    std::vector<NoteName> fetchAllNames() const;
    // The note stored under exactly this vault-relative path ("SELECT * FROM files WHERE path = ?").
    std::optional<IndexedFile> fetchFile(std::string_view relativePath) const;
    // The vault-relative path stored for an id.
    std::optional<std::string> path(std::int64_t fileId) const;

private:
    void scan(const std::function<bool(IndexedFile&&)>& onFile) const;

    db::Connection& c_;
};

}  // namespace ombrel
