// The semantic search's in-memory codes of a vault's chunk vectors, saved beside the index so that a fresh
// process maps what it needs from one file instead of reading and quantising every stored vector again. The
// file is derived data and never trusted as it stands: it records which version of each chunk row its codes
// were made from (the row's id, note and time stamp), and whoever reads it checks that against the database,
// which stays the source. A file that is missing, of another format, cut short or damaged (its checksums)
// simply does not load.
//
// Not thread-safe; a Reader is used by one thread. Files are replaced whole (written beside and renamed), so a
// reader never sees half of one, and what it mapped stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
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
// whether their vector has the searched length. `kept` views `keptStorage`, or the file the vectors are mapped
// from (which the vectors keep mapped): moved, never copied.
struct ChunkCodes {
    embedding::QuantizedVectorSet vectors;
    std::span<const ChunkStamp> kept;
    std::vector<ChunkStamp> others;
    std::vector<std::uint8_t> othersUsable;
    std::vector<ChunkStamp> keptStorage;
};

namespace VectorCodeFile {

// The file beside the database at `databasePath`.
std::string pathFor(const std::string& databasePath);

// Replaces the file at `path` with `codes`. Throws std::system_error when it cannot be written.
void save(const std::string& path, const ChunkCodes& codes);

// A saved file mapped for reading: its stamps are checked when it opens, its codes when first asked for.
class Reader {
public:
    // The file's stamps when it exists, is of this format and dimension and its stamps are intact; none
    // otherwise. Throws nothing.
    static std::optional<Reader> open(const std::string& path, std::size_t dimension);

    std::span<const ChunkStamp> kept() const { return kept_; }
    std::span<const ChunkStamp> others() const { return others_; }
    std::span<const std::uint8_t> othersUsable() const { return othersUsable_; }

    // The codes of the kept rows, read in place (the set keeps the file mapped); none when they are damaged.
    std::optional<embedding::QuantizedVectorSet> codes() const;

private:
    explicit Reader(std::size_t dimension) : dimension_(dimension) {}
    std::size_t dimension_;
    std::shared_ptr<const void> mapping_;
    std::array<std::span<const std::byte>, embedding::QuantizedVectorSet::kParts> parts_{};
    std::uint64_t codesChecksum_ = 0;
    std::span<const ChunkStamp> kept_, others_;
    std::span<const std::uint8_t> othersUsable_;
};

}  // namespace VectorCodeFile

}  // namespace ombrel
