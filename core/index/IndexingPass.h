// The incremental indexing pass of a vault: brings the tables `files`, `files_fts`, `links`, `tags`, `headings`
// and the file-name index in line with the note files under the vault folder. It adds new notes, rewrites those
// whose bytes changed (SHA-256, not dates), removes vanished ones and re-resolves the wiki-links whose target can
// have changed. Notes are read, hashed and (when changed) parsed on worker threads before the write
// transaction; inside it the stored hashes are read again, so the result is the one a pass reading every file
// inside the transaction would give. The whole write is one transaction: it commits whole or leaves no trace,
// and a pass that finds nothing to change writes nothing.
//
// Two ways of doing less give the same rows as reading and hashing every note: a note whose size, times, inode
// and device are those the pass recorded when it last confirmed the note (FileStatRecord) is neither read nor
// hashed; and a pass may be limited to the paths a folder watch reported (PassScope), looking nowhere else.
//
// Ownership and threads: borrows the vault index's pool for one run on the caller's thread. The caller
// serialises runs of one vault (VaultIndex does, through IndexingRunner).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::db {
class Connection;
class Pool;
}  // namespace ombrel::db

namespace ombrel {

// Where a pass looks: everywhere, or only at the given vault-relative paths (an entry that was created,
// changed, removed or renamed, or a folder whose whole content may have).
struct PassScope {
    // More paths than this and a pass looks everywhere: the whole walk is then the cheaper one.
    static constexpr std::size_t kMaxPaths = 10000;

    bool everything = true;
    std::vector<std::string> paths;

    static PassScope all() { return {}; }
    static PassScope of(std::vector<std::string> paths);
    // Looks wherever either looks.
    void merge(const PassScope& other);
};

// The symbolic links with a note's name under a vault, as the passes of one index last saw them. A change to a
// link's target is reported at the target's path only, so a limited pass looks at every known link as well; a
// limited pass with no complete list (none made yet, or made with the other hidden-files setting) looks
// everywhere instead, and makes one. The caller keeps it between passes of one vault, which never overlap.
struct KnownLinks {
    bool complete = false;
    bool includeHidden = false;
    std::set<std::string> paths;
};

class IndexingPass {
public:
    enum class Mode {
        recorded,  // notes whose recorded size, times, inode and device are unchanged are not read
        fullHash,  // every note in scope is read and hashed
    };

    // What one run did, for the probe and the benchmarks.
    struct Report {
        std::size_t notesSeen = 0;     // note files in scope
        std::size_t notesRead = 0;     // of them read and hashed
        std::size_t notesWritten = 0;  // added or rewritten
        std::size_t notesRemoved = 0;
        double cpuSeconds = 0;         // processor time of the pass, its worker threads included
    };

    IndexingPass(db::Pool& pool, std::string rootPath) : pool_(pool), root_(std::move(rootPath)) {}

    // One pass. Raises the first failing statement's error (the transaction is rolled back and the index stays
    // as it was), and std::runtime_error when the vault folder cannot be listed (nothing is removed then). A note
    // that cannot be read or is not UTF-8 keeps whatever rows it has; one below a folder that could not be listed
    // is kept as well.
    Report run(bool includeHidden, const PassScope& scope = PassScope::all(), Mode mode = Mode::recorded,
               KnownLinks* links = nullptr) const;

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
