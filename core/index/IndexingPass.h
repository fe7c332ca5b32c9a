// The incremental indexing pass of a vault: brings the tables `files`, `files_fts`, `links`, `tags`, `headings`
// and the file-name index in line with the note files under the vault folder. It adds new notes, rewrites those
// whose bytes changed (SHA-256, not dates), removes vanished ones and re-resolves the wiki-links whose target can
// have changed. Notes are read, hashed and (when changed) parsed on worker threads before the write
// transaction; inside it the stored hashes are read again, so the result is the one a pass reading every file
// inside the transaction would give. The whole write is one transaction: it commits whole or leaves no trace,
// and a pass that finds nothing to change writes nothing.
//
// Ownership and threads: borrows the vault index's pool for one run on the caller's thread. The caller
// serialises runs of one vault (VaultIndex::indexAllFiles does, through IndexingQueue).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::db {
class Connection;
class Pool;
}  // namespace ombrel::db

namespace ombrel {

class IndexingPass {
public:
    IndexingPass(db::Pool& pool, std::string rootPath) : pool_(pool), root_(std::move(rootPath)) {}

    // One pass. Raises the first failing statement's error (the transaction is rolled back and the index stays
    // as it was), and std::runtime_error when the vault folder cannot be listed (nothing is removed then). A note
    // that cannot be read or is not UTF-8 keeps whatever rows it has; one below a folder that could not be listed
    // is kept as well. A note file over sys::kMaxTextFileBytes is not read at all: it keeps its rows, is logged
    // once for each size it has, and is indexed again once it is back under the limit.
    void run(bool includeHidden) const;

    // Parses `text` and inserts the note's links, tags and headings, inside the caller's write block; a row that
    // fails is left out silently.
    static void insertDerivedRows(db::Connection& c, std::int64_t fileId, std::string_view text);
    // The file's modification time in seconds since 1970, or now when it cannot be read.
    static double modificationDate(const std::string& path);

private:
    db::Pool& pool_;
    std::string root_;
};

}  // namespace ombrel
