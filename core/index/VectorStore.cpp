/*
 * Keeps embeddings in step with notes through SQL on a borrowed connection. adoptModel clears
 * vectors of a different model, after which filesNeedingEmbeddings lists every note, and
 * writeEmbeddings fills them in again one note at a time. The content hash stored with each chunk
 * row links the last two: a note stays listed until its rows carry the hash in `files`.
 */
#include "core/index/VectorStore.h"

#include "core/db/Connection.h"
#include "core/sys/Clock.h"

namespace ombrel {

namespace {

constexpr const char* kModelKey = "model";
constexpr const char* kDimensionKey = "dimension";

}  // namespace

std::optional<std::pair<std::string, std::int64_t>> VectorStore::storedEmbeddingModel() const {
    std::optional<std::string> model, dimension;
    c_.forEach("SELECT key, value FROM embedding_meta WHERE key IN (?, ?)", {kModelKey, kDimensionKey},
               [&](const db::Row& row) { (row.text(0) == kModelKey ? model : dimension) = row.text(1); });
    if (!model || !dimension) return std::nullopt;
    try {
        // stoll throws for text without a leading number and for one out of range; the -1 then
        // differs from any real dimension, so adoptModel starts afresh.
        return std::pair{*model, std::stoll(*dimension)};
    } catch (const std::exception&) {
        return std::pair{*model, std::int64_t{-1}};
    }
}

void VectorStore::adoptModel(const std::pair<std::string, std::int64_t>& model) {
    // An empty optional equals no pair, so a missing key also leads to the delete below.
    if (storedEmbeddingModel() == model) return;
    c_.execute("DELETE FROM chunk_embeddings");
    const std::string dimension = std::to_string(model.second);
    c_.execute("INSERT OR REPLACE INTO embedding_meta (key, value) VALUES (?, ?)", {kModelKey, model.first});
    c_.execute("INSERT OR REPLACE INTO embedding_meta (key, value) VALUES (?, ?)", {kDimensionKey, dimension});
}

bool VectorStore::hasVectors() const {
    return c_.scalarInteger("SELECT EXISTS (SELECT 1 FROM chunk_embeddings)").value_or(0) != 0;
}

std::vector<FileNeedingEmbed> VectorStore::filesNeedingEmbeddings() const {
    std::vector<FileNeedingEmbed> out;
    // The grouped query takes content_hash from one row per note, which is enough because
    // writeEmbeddings gives all rows of a note the same hash.
    c_.forEach(
        "SELECT f.id, f.path, f.filename, f.content_hash\nFROM files f\nLEFT JOIN (\n    SELECT file_id, content_hash "
        "AS emb_hash\n    FROM chunk_embeddings GROUP BY file_id\n) e ON e.file_id = f.id\nWHERE e.emb_hash IS NULL OR "
        "e.emb_hash != f.content_hash",
        {}, [&](const db::Row& row) { out.push_back({row.integer(0), row.text(1), row.text(2), row.text(3)}); });
    return out;
}

void VectorStore::writeEmbeddings(const FileNeedingEmbed& file, const std::vector<EncodedChunk>& chunks) {
    // With no chunks this leaves the note without rows, so it is listed again.
    c_.execute("DELETE FROM chunk_embeddings WHERE file_id = ?", {file.id});
    const double now = sys::referenceNow();
    for (const EncodedChunk& chunk : chunks)
        c_.execute(
            "INSERT INTO chunk_embeddings\n(file_id, chunk_index, chunk_text, vector, content_hash, created_at)\nVALUES "
            "(?, ?, ?, ?, ?, ?)",
            {file.id, chunk.index, chunk.text, db::Blob{EmbeddingSupport::bytes(chunk.vector)}, file.contentHash, now});
}

void VectorStore::scoreAllChunks(std::span<const float> query, std::vector<SemanticHit>& into) const {
    c_.forEach(
        "SELECT c.file_id, c.chunk_index, c.chunk_text, c.vector,\n       f.path, f.filename\nFROM chunk_embeddings "
        "c\nJOIN files f ON f.id = c.file_id",
        {}, [&](const db::Row& row) {
            auto vector = EmbeddingSupport::floats(row.blobView(3));
            // Vectors of unequal length cannot be scored against each other.
            if (vector.size() != query.size()) return;
            into.push_back({row.integer(0), row.text(4), row.text(5), row.integer(1), row.text(2),
                            EmbeddingSupport::score(query, vector)});
        });
}

}  // namespace ombrel
