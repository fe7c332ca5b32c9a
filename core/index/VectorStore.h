// The chunk vectors of a vault index (tables `chunk_embeddings` and `embedding_meta`): which notes need their
// vectors (re)made, writing one note's vectors, scoring every stored vector against a query, and the model that
// made them. The embedding pass (EmbeddingPass) writes through it; semantic search keeps a copy in memory
// (SemanticSearch).
//
// A store borrows the connection of one block of the vault index (VaultIndex::read or write) and lives no
// longer than the block; it owns nothing. It is used only on the thread that runs the block; the writing
// functions exist only on the store a write block hands out.
// Failure: every function raises the database's error (db::DbError) unchanged when a statement fails and logs
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/EmbeddingSupport.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

// One scored chunk.
struct SemanticHit {
    std::int64_t fileId = 0;
    std::string filePath;  // vault-relative
    std::string filename;  // without extension
    std::int64_t chunkIndex = 0;
    std::string chunkText;
    float score = 0;
    friend bool operator==(const SemanticHit&, const SemanticHit&) = default;
};

// One embedded entry of a note, ready to be written.
struct EncodedChunk {
    std::int64_t index = 0;  // position in the entry list: 0 is the file name
    std::string text;        // as listed, untrimmed
    EmbeddingSupport::Vector vector;
};

// A note whose vectors are missing or were made for other content.
struct FileNeedingEmbed {
    std::int64_t id = 0;
    std::string path, filename, contentHash;
};

class VectorStore {
public:
    explicit VectorStore(db::Connection& c) : c_(c) {}

    // The notes without chunk rows, or whose chunk rows carry another content hash than the note; in the
    // database's order.
    std::vector<FileNeedingEmbed> filesNeedingEmbeddings() const;
    // Replaces the note's chunk rows with `chunks`, all stamped now and with the note's listed content hash.
    void writeEmbeddings(const FileNeedingEmbed& file, const std::vector<EncodedChunk>& chunks);
    // Appends a hit for every stored chunk whose vector has the query's length, in row order.
    void scoreAllChunks(std::span<const float> query, std::vector<SemanticHit>& into) const;
    // The model recorded in embedding_meta ("model" and "dimension"; a dimension that is not a number reads as
    // -1), if any.
    std::optional<std::pair<std::string, std::int64_t>> storedEmbeddingModel() const;
    // Makes `model` the recorded one: when another (or none) is recorded, every chunk row is deleted first,
    // since vectors of two models cannot be compared. Nothing is written when it is recorded already.
    void adoptModel(const std::pair<std::string, std::int64_t>& model);
    // Whether any chunk row is stored.
    bool hasVectors() const;

private:
    db::Connection& c_;
};

}  // namespace ombrel
