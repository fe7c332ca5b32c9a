// The embedding pass and semantic search of a vault.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/embedding/QuantizedVectorSet.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/index/VaultIndex.h"
#include "core/sys/AtomicFile.h"
#include "core/sys/Clock.h"
#include "core/sys/DiagnosticLog.h"
#include "core/sys/ParallelFor.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

using embedding::SentenceEncoder;

constexpr const char* kModelKey = "model";
constexpr const char* kDimensionKey = "dimension";

// Ranking of hits: higher score first, NaN after every number, then row order.
bool ranksBefore(float a, std::size_t rowA, float b, std::size_t rowB) {
    // A plain a > b would make NaN tie with every number, which breaks the strict weak ordering
    // std::partial_sort requires. With a = NaN and b = 0.2 the next line returns false, so 0.2
    // goes first.
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA != nanB) return nanB;
    if (!nanA && a != b) return a > b;
    return rowA < rowB;
}

// Deletes vectors written by another model (or by no recorded model) and records the running one.
void adoptModel(db::Pool& pool) {
    const std::pair<std::string, std::int64_t> running{SentenceEncoder::kIdentity, SentenceEncoder::kDimension};
    // This read spares the write when the model is unchanged. An empty optional equals no pair, so
    // a database without a recorded model goes on to the write.
    auto stored = pool.read([](db::Connection& c) { return VaultIndex::storedEmbeddingModel(c); });
    if (stored == running) return;
    pool.write([&](db::Connection& c) {
        // Checked again because another writer may have adopted the model since the read above;
        // deleting now would throw away its new vectors.
        if (VaultIndex::storedEmbeddingModel(c) == running) return;
        c.execute("DELETE FROM chunk_embeddings");
        const std::string dimension = std::to_string(running.second);
        c.execute("INSERT OR REPLACE INTO embedding_meta (key, value) VALUES (?, ?)", {kModelKey, running.first});
        c.execute("INSERT OR REPLACE INTO embedding_meta (key, value) VALUES (?, ?)", {kDimensionKey, dimension});
    });
}

// One listed file on its way through the pass.
struct PendingFile {
    VaultIndex::FileNeedingEmbed file;
    std::vector<std::string> entries;  // file name, then chunks
    std::vector<std::optional<EmbeddingSupport::Vector>> vectors;
    bool readable = false;
};

// Computes the vectors of every entry of `files` on all cores.
void embedEntries(const SentenceEncoder& model, std::vector<PendingFile>& files) {
    std::vector<std::pair<std::size_t, std::size_t>> jobs;  // (file, entry)
    for (std::size_t f = 0; f < files.size(); ++f) {
        // Sized before the threads start, so each job fills a slot of its own without a lock. Slot
        // e belongs to entry e.
        files[f].vectors.resize(files[f].entries.size());
        // Files of 3 and 2 entries become five jobs, (0,0) to (1,1), so the chunks of one long
        // file can spread over several threads.
        for (std::size_t e = 0; e < files[f].entries.size(); ++e) jobs.emplace_back(f, e);
    }
    sys::parallelFor(jobs.size(), sys::usableProcessors(), [&](std::size_t j) {
        auto [f, e] = jobs[j];
        try {
            files[f].vectors[e] = EmbeddingSupport::embed(&model, files[f].entries[e]);
        } catch (const std::exception&) {
            // no vector for this entry
        }
    });
}

}  // namespace

// With either row missing the result is empty, which adoptModel takes as a mismatch but
// semanticSearch still searches.
std::optional<std::pair<std::string, std::int64_t>> VaultIndex::storedEmbeddingModel(db::Connection& c) {
    std::optional<std::string> model, dimension;
    c.forEach("SELECT key, value FROM embedding_meta WHERE key IN (?, ?)", {kModelKey, kDimensionKey},
              [&](const db::Row& row) { (row.text(0) == kModelKey ? model : dimension) = row.text(1); });
    if (!model || !dimension) return std::nullopt;
    try {
        return std::pair{*model, std::stoll(*dimension)};
    } catch (const std::exception&) {
        // Text that is no number, or one too large for std::stoll, gives -1, so adoptModel sees a
        // mismatch and clears the vectors.
        return std::pair{*model, std::int64_t{-1}};
    }
}

std::vector<VaultIndex::FileNeedingEmbed> VaultIndex::filesNeedingEmbeddings(db::Connection& c) {
    std::vector<FileNeedingEmbed> out;
    // Lists files without vectors and files whose content changed since theirs were made. One hash
    // per file is enough for the comparison, because writeEmbeddings gives all rows of a file the
    // same one.
    c.forEach(
        "SELECT f.id, f.path, f.filename, f.content_hash\nFROM files f\nLEFT JOIN (\n    SELECT file_id, content_hash "
        "AS emb_hash\n    FROM chunk_embeddings GROUP BY file_id\n) e ON e.file_id = f.id\nWHERE e.emb_hash IS NULL OR "
        "e.emb_hash != f.content_hash",
        {}, [&](const db::Row& row) {
            out.push_back({row.integer(0), row.text(1), row.text(2), row.text(3)});
        });
    return out;
}

void VaultIndex::writeEmbeddings(db::Connection& c, const FileNeedingEmbed& file, const std::vector<Encoded>& chunks) {
    // A note that shrank from 5 entries to 3 would otherwise keep rows 3 and 4 with text it no
    // longer has.
    c.execute("DELETE FROM chunk_embeddings WHERE file_id = ?", {file.id});
    const double now = sys::referenceNow();
    for (const Encoded& chunk : chunks)
        c.execute(
            "INSERT INTO chunk_embeddings\n(file_id, chunk_index, chunk_text, vector, content_hash, created_at)\nVALUES "
            "(?, ?, ?, ?, ?, ?)",
            {file.id, chunk.index, chunk.text, db::Blob{EmbeddingSupport::bytes(chunk.vector)}, file.contentHash, now});
}

std::int64_t VaultIndex::embedMissing(const EmbedProgress& progress) const {
    return embedMissing(EmbeddingSupport::sharedModel(), progress);
}

// Returns how many files were written, not how many entries; 0 also stands for a missing model or
// a failed listing.
std::int64_t VaultIndex::embedMissing(const SentenceEncoder* model, const EmbedProgress& progress) const {
    if (!model) return 0;
    std::vector<FileNeedingEmbed> listed;
    try {
        // Must come before the listing: deleting the old model's vectors is what makes their files
        // show up as missing.
        adoptModel(dbPool());
        listed = dbPool().read([](db::Connection& c) { return filesNeedingEmbeddings(c); });
    } catch (const std::exception& e) {
        DiagnosticLog::log(std::string("VaultIndex: failed to enumerate files needing embeddings — ") + e.what());
        return 0;
    }
    if (listed.empty()) return 0;

    const auto total = static_cast<std::int64_t>(listed.size());
    // Files go through in batches: the vectors of a batch are computed in parallel, then written in list order.
    const std::size_t batchEntries = 16 * std::max(1u, std::thread::hardware_concurrency());
    std::int64_t count = 0;
    for (std::size_t begin = 0; begin < listed.size();) {
        std::vector<PendingFile> batch;
        std::size_t entries = 0;
        // The limit is tested before a file is added, so a batch may overshoot it: with 8 threads
        // the limit is 128, and a batch at 120 still takes a file of 30 entries and ends at 150.
        for (; begin < listed.size() && entries < batchEntries; ++begin) {
            PendingFile p{std::move(listed[begin]), {}, {}, false};
            try {
                std::string text = sys::readFile(rootURL() + "/" + p.file.path);
                // Text that is not valid UTF-8 leaves the file without entries and not readable,
                // so it is passed over and stays listed.
                if (sys::isValidUtf8(text)) {
                    p.readable = true;
                    // The name is entry 0, so the text chunks start at chunk_index 1 and a file
                    // without chunks still has something to embed.
                    p.entries.push_back(p.file.filename);
                    for (auto& chunk : EmbeddingSupport::chunks(text)) p.entries.push_back(std::move(chunk));
                }
            } catch (const std::exception&) {
                // unreadable: skipped silently and listed again by the next pass
            }
            entries += p.entries.size();
            batch.push_back(std::move(p));
        }
        try {
            embedEntries(*model, batch);
        } catch (const std::exception&) {
            // no threads to be had: the files stay listed for the next pass
            continue;
        }
        // begin is already past the batch: at 30 after a batch of 10, the first file has index 20
        // and reports 21. Progress thus gives the place in the list and jumps over skipped files.
        const std::size_t firstVisited = begin - batch.size();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            PendingFile& p = batch[i];
            if (!p.readable) continue;
            std::vector<Encoded> encoded;
            // The index stays that of the entry: if entry 1 has no vector, rows 0 and 2 are
            // written.
            for (std::size_t e = 0; e < p.entries.size(); ++e)
                if (p.vectors[e]) encoded.push_back({static_cast<std::int64_t>(e), p.entries[e], std::move(*p.vectors[e])});
            // Not even the delete runs here, so older rows survive and the file is listed again.
            if (encoded.empty()) continue;
            try {
                dbPool().write([&](db::Connection& c) { writeEmbeddings(c, p.file, encoded); });
            } catch (const std::exception& e) {
                DiagnosticLog::log("VaultIndex: failed to write embeddings for " + p.file.path + " — " + e.what());
                continue;
            }
            ++count;
            if (progress) {
                try {
                    progress(static_cast<std::int64_t>(firstVisited + i + 1), total);
                } catch (...) {
                    // the caller's callback never stops the pass
                }
            }
        }
    }
    DiagnosticLog::log("VaultIndex: embedded " + std::to_string(count) + "/" + std::to_string(total) + " files");
    return count;
}

void VaultIndex::scoreAllChunks(db::Connection& c, std::span<const float> query, std::vector<SemanticHit>& into) {
    c.forEach(
        "SELECT c.file_id, c.chunk_index, c.chunk_text, c.vector,\n       f.path, f.filename\nFROM chunk_embeddings "
        "c\nJOIN files f ON f.id = c.file_id",
        {}, [&](const db::Row& row) {
            auto vector = EmbeddingSupport::floats(row.blobView(3));
            // A vector of another length cannot be scored against this query. Hits are appended
            // unsorted and without a limit.
            if (vector.size() != query.size()) return;
            into.push_back({row.integer(0), row.text(4), row.text(5), row.integer(1), row.text(2),
                            EmbeddingSupport::score(query, vector)});
        });
}

// The vault's vectors of one length, kept in memory between searches and reloaded when the database changed
// (PRAGMA data_version, which moves on every commit by another connection). It reads through a connection
// of its own, so that number is comparable from one search to the next.
struct VaultIndex::SemanticCache {
    // Held by semanticSearch for the whole search; the methods below take no lock themselves.
    std::mutex mutex;
    // Null before the first search and after one that failed.
    std::unique_ptr<db::Connection> connection;
    std::optional<std::int64_t> dataVersion;
    // Serves only to pick candidates; the scores of the hits come from the full vectors in the
    // database.
    embedding::QuantizedVectorSet vectors;
    std::vector<std::int64_t> rowIds;  // chunk_embeddings.id per position, in row order

    void reloadIfChanged(std::size_t dimension) {
        auto version = connection->scalarInteger("PRAGMA data_version");
        // A query of another length needs a reload even when the data is unchanged.
        if (version == dataVersion && vectors.dimension() == dimension) return;
        // Sized once: growing by doubling would briefly need twice the memory.
        const auto rows = static_cast<std::size_t>(
            connection->scalarInteger("SELECT count(*)\nFROM chunk_embeddings c\nJOIN files f ON f.id = c.file_id").value_or(0));
        vectors = embedding::QuantizedVectorSet(dimension);
        vectors.reserve(rows);
        rowIds.clear();
        // clear() keeps the buffer; this asks for its release first, so that the old and new ones
        // are not held together.
        rowIds.shrink_to_fit();
        rowIds.reserve(rows);
        connection->forEach("SELECT c.id, c.vector\nFROM chunk_embeddings c\nJOIN files f ON f.id = c.file_id", {},
                            [&](const db::Row& row) {
                                auto blob = row.blobView(1);
                                // Returning before both adds keeps rowIds[i] the row of vector i.
                                // With 4-byte floats a blob of 1536 bytes holds 384 numbers and is
                                // left out when the query has 512.
                                if (blob.size() / sizeof(float) != dimension) return;
                                vectors.add(EmbeddingSupport::floats(blob));
                                rowIds.push_back(row.integer(0));
                            });
        dataVersion = version;
    }

    std::vector<SemanticHit> search(std::span<const float> query, std::size_t limit) {
        reloadIfChanged(query.size());
        struct Scored {
            std::size_t position;
            float score;
        };
        std::vector<Scored> scored;
        // The quantized set only proposes positions; each one's full vector is then read back by
        // row id and scored exactly.
        for (std::size_t position : vectors.candidates(query, limit)) {
            connection->forEach("SELECT vector FROM chunk_embeddings WHERE id = ?", {rowIds[position]},
                                [&](const db::Row& row) {
                                    auto vector = EmbeddingSupport::floats(row.blobView(0));
                                    scored.push_back({position, EmbeddingSupport::score(query, vector)});
                                });
        }
        auto order = [](const Scored& a, const Scored& b) { return ranksBefore(a.score, a.position, b.score, b.position); };
        // Keeps the middle iterator of partial_sort within range: a limit of 10 with 4 scored rows
        // keeps 4.
        const std::size_t kept = std::min(limit, scored.size());
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(), order);
        scored.resize(kept);
        std::vector<SemanticHit> hits;
        // Texts are read only for the hits that are kept, one query each, which also preserves
        // their ranking.
        for (const Scored& s : scored)
            connection->forEach(
                "SELECT c.file_id, c.chunk_index, c.chunk_text, f.path, f.filename\nFROM chunk_embeddings c\nJOIN files f "
                "ON f.id = c.file_id\nWHERE c.id = ?",
                {rowIds[s.position]}, [&](const db::Row& row) {
                    hits.push_back({row.integer(0), row.text(3), row.text(4), row.integer(1), row.text(2), s.score});
                });
        return hits;
    }
};

// SemanticCache is defined in this source file, so it is created here where the type is complete;
// the shared_ptr remembers how to delete it.
std::shared_ptr<VaultIndex::SemanticCache> VaultIndex::makeSemanticCache() { return std::make_shared<SemanticCache>(); }

std::vector<VaultIndex::SemanticHit> VaultIndex::semanticSearch(std::span<const float> queryVector,
                                                                std::int64_t limit) const {
    // Also guards the cast to size_t below, where -1 would become a huge limit.
    if (limit <= 0) return {};
    SemanticCache& cache = *semanticCache_;
    // Searches run one at a time because they share one connection and its transaction.
    std::lock_guard lock(cache.mutex);
    try {
        if (!cache.connection) cache.connection = std::make_unique<db::Connection>(dbPool().path());
        db::Connection& c = *cache.connection;
        // One snapshot for the model check, the vectors and the texts of the hits.
        c.execute("BEGIN");
        // In SQLite a plain BEGIN reads nothing yet; this first read fixes the snapshot, so
        // data_version and the rows loaded later belong to the same state.
        auto stored = storedEmbeddingModel(c);
        std::vector<SemanticHit> hits;
        // Scores between vectors of different models mean nothing, so another recorded model
        // yields no hits.
        if (!stored || stored->first == SentenceEncoder::kIdentity)
            hits = cache.search(queryVector, static_cast<std::size_t>(limit));
        c.execute("COMMIT");
        return hits;
    } catch (const std::exception& e) {
        // Closing the connection ends its transaction; the next search opens a new one and reloads.
        cache.connection.reset();
        // Version numbers of two connections are not comparable: the new one could report the old
        // number and make a half-finished load look current.
        cache.dataVersion.reset();
        DiagnosticLog::log(std::string("VaultIndex: semantic search failed — ") + e.what());
        return {};
    }
}

}  // namespace ombrel
