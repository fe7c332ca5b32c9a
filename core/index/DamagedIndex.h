// What becomes of an index database that SQLite finds damaged ("database disk image is malformed", "file is
// not a database"): the index is derived from the notes, so it is built again, but nothing of the user's is
// lost on the way. A copy of its files is kept beside it under a name that says so, the edit proposals it can
// still read are carried over, and one line goes to the diagnostic log.
//
// The database is emptied in place (SQLite's reset of a database, which works on any damage) rather than moved
// away: the other program may hold the file open, and SQLite deletes a database's log file by name when its
// last connection closes, which would take the log of a new file at that name with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::db {
class Connection;
class DbError;
class Pool;
}  // namespace ombrel::db

namespace ombrel::DamagedIndex {

// SQLite's errors for a damaged file: corrupt, or not a database at all.
bool isDamage(const db::DbError& e);

// The first problem SQLite's quick check finds, or the error that stops it; none for a sound database.
std::optional<std::string> problem(db::Connection& c);

// One row of edit_proposals, read as stored.
struct ProposalRow {
    std::string id, kind, path;
    std::optional<std::string> oldContent, newContent;
    double createdAt = 0;
    std::string source, state;
};

// What was kept of a damaged database before it was emptied.
struct Salvage {
    std::string copiedTo;                   // the copy's path, or "" when none could be made
    std::optional<std::string> copyFailure;  // why not
    std::vector<ProposalRow> proposals;      // every proposal row that could be read, in row order
    std::optional<std::string> proposalFailure;  // why the rest could not be read
};

// Copies the database at `path` (with its write-ahead log) aside, reads its proposals, then empties it on `c`,
// a connection to it outside any transaction that nothing else writes through meanwhile. Raises db::DbError
// when the database cannot be emptied; a copy or a read that fails is only recorded.
Salvage setAside(db::Connection& c, const std::string& path);

// After the schema is made again: writes the kept proposals back and logs what happened. Never raises.
void restore(db::Pool& pool, const Salvage& salvage, std::string_view reason);

}  // namespace ombrel::DamagedIndex
