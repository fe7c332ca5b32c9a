// The semantic search's in-memory codes of a vault's chunk vectors, saved beside the index so that a fresh
// process reads what it needs from one file instead of reading and quantising every stored vector again. The
// file is derived data and never trusted as it stands: it records which version of each chunk row its codes
// were made from (the row's id, note and time stamp), and whoever reads it checks that against the database,
// which stays the source. A file that is missing, not a regular file, of another format or size, cut short or
// damaged (its checksums) simply does not load.
//
// What is read is copied into the process's own memory and checked there, so that nobody else can change it
// afterwards: the files are only ever replaced whole (written beside and renamed), but a backup tool, a sync
// client or a user may still truncate or overwrite one in place under a running process.
//
// A Reader's const functions may run on several threads at once (its codes are read while its stamps are
// checked); nothing else here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "core/embedding/QuantizedVectorSet.h"

namespace ombrel {

// One version of one chunk row: rows are only ever written whole, with an id of their own and the time they
// were written, so these identify what the row's vector is.
struct ChunkStamp {
    std::int64_t id = 0;
    std::int64_t fileId = 0;
    double createdAt = 0;
    // Bit for bit, so that a stamp read back compares equal to the one saved.
    friend bool operator==(const ChunkStamp& a, const ChunkStamp& b);
};

// What the search keeps of one snapshot of the rows: the codes of the rows it searches (`vectors`, one per
// entry of `kept`, in row order) and the stamps of the other rows (another length, or their note gone), with
// whether their vector has the searched length.
struct ChunkCodes {
    embedding::QuantizedVectorSet vectors;
    std::vector<ChunkStamp> kept;
    std::vector<ChunkStamp> others;
    std::vector<std::uint8_t> othersUsable;
};

namespace VectorCodeFile {

// The file beside the database at `databasePath`.
std::string pathFor(const std::string& databasePath);

// Replaces the file at `path` with `codes`. Throws std::system_error when it cannot be written.
void save(const std::string& path, const ChunkCodes& codes);

// A saved file open for reading: its stamps are read and checked when it opens, its codes when asked for.
class Reader {
public:
    // The file's stamps when it is a regular file of this format and dimension, exactly as long as its header
    // says, of at most `maxRows` rows in all (what the reader could use of it: a file made to claim more, a
    // sparse one of gigabytes say, is refused unread), and its stamps are intact; none otherwise. Nothing past
    // the header is read before its length and row count are checked, and the open never waits (for a FIFO's
    // writer, say). Throws std::bad_alloc only.
    static std::optional<Reader> open(const std::string& path, std::size_t dimension, std::uint64_t maxRows);

    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&&) = delete;
    ~Reader();

    std::span<const ChunkStamp> kept() const { return kept_; }
    std::span<const ChunkStamp> others() const { return others_; }
    std::span<const std::uint8_t> othersUsable() const { return othersUsable_; }

    // The codes of the kept rows, read (by a few threads of its own) into a set of the process's own with room
    // for `capacity` vectors in all (so that more can be added without moving it) and checked there; none when
    // they are damaged or can no longer be read whole (the file was cut short since it opened).
    std::optional<embedding::QuantizedVectorSet> codes(std::size_t capacity = 0) const;

private:
    explicit Reader(std::size_t dimension) : dimension_(dimension) {}
    std::size_t dimension_;
    int fd_ = -1;
    std::uint64_t codesAt_ = 0;  // where the codes begin
    std::uint64_t codesChecksum_ = 0;
    std::vector<ChunkStamp> kept_, others_;
    std::vector<std::uint8_t> othersUsable_;
};

}  // namespace VectorCodeFile

}  // namespace ombrel
