#include "core/index/SemanticSearch.h"

#include <algorithm>
#include <cmath>

#include "core/db/Connection.h"
#include "core/embedding/SentenceEncoder.h"

namespace ombrel {

namespace {

// Ranking of hits: higher score first, NaN after every number, then row order.
bool ranksBefore(float a, std::size_t rowA, float b, std::size_t rowB) {
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA != nanB) return nanB;
    if (!nanA && a != b) return a > b;
    return rowA < rowB;
}

// Vectors of another model than the running encoder are never scored; none recorded means none written yet
// by a pass, or written before the model was recorded, which only our model ever did.
bool storedByRunningModel(db::Connection& c) {
    const auto stored = VectorStore(c).storedEmbeddingModel();
    return !stored || stored->first == embedding::SentenceEncoder::kIdentity;
}

}  // namespace

SemanticSearch::SemanticSearch(std::string databasePath) : databasePath_(std::move(databasePath)) {}

SemanticSearch::~SemanticSearch() = default;

template <class F>
auto SemanticSearch::inSnapshot(F&& body) {
    try {
        if (!connection_) connection_ = std::make_unique<db::Connection>(databasePath_);
        db::Connection& c = *connection_;
        c.execute("BEGIN");
        auto result = body(c);
        c.execute("COMMIT");
        return result;
    } catch (...) {
        // Closing the connection ends its transaction; the next call opens a new one and reloads.
        connection_.reset();
        dataVersion_.reset();
        throw;
    }
}

void SemanticSearch::reloadIfChanged(std::size_t dimension) {
    db::Connection& c = *connection_;
    auto version = c.scalarInteger("PRAGMA data_version");
    if (version == dataVersion_ && vectors_.dimension() == dimension) return;
    // Sized once: growing by doubling would briefly need twice the memory.
    const auto rows = static_cast<std::size_t>(
        c.scalarInteger("SELECT count(*)\nFROM chunk_embeddings c\nJOIN files f ON f.id = c.file_id").value_or(0));
    vectors_ = embedding::QuantizedVectorSet(dimension);
    vectors_.reserve(rows);
    rowIds_.clear();
    rowIds_.shrink_to_fit();
    rowIds_.reserve(rows);
    c.forEach("SELECT c.id, c.vector\nFROM chunk_embeddings c\nJOIN files f ON f.id = c.file_id", {},
              [&](const db::Row& row) {
                  auto blob = row.blobView(1);
                  if (blob.size() / sizeof(float) != dimension) return;
                  vectors_.add(EmbeddingSupport::floats(blob));
                  rowIds_.push_back(row.integer(0));
              });
    dataVersion_ = version;
}

std::vector<SemanticHit> SemanticSearch::searchLoaded(std::span<const float> query, std::size_t limit) {
    db::Connection& c = *connection_;
    reloadIfChanged(query.size());
    struct Scored {
        std::size_t position;
        float score;
    };
    std::vector<Scored> scored;
    for (std::size_t position : vectors_.candidates(query, limit)) {
        c.forEach("SELECT vector FROM chunk_embeddings WHERE id = ?", {rowIds_[position]}, [&](const db::Row& row) {
            auto vector = EmbeddingSupport::floats(row.blobView(0));
            scored.push_back({position, EmbeddingSupport::score(query, vector)});
        });
    }
    auto order = [](const Scored& a, const Scored& b) { return ranksBefore(a.score, a.position, b.score, b.position); };
    const std::size_t kept = std::min(limit, scored.size());
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(), order);
    scored.resize(kept);
    std::vector<SemanticHit> hits;
    for (const Scored& s : scored)
        c.forEach(
            "SELECT c.file_id, c.chunk_index, c.chunk_text, f.path, f.filename\nFROM chunk_embeddings c\nJOIN files f "
            "ON f.id = c.file_id\nWHERE c.id = ?",
            {rowIds_[s.position]}, [&](const db::Row& row) {
                hits.push_back({row.integer(0), row.text(3), row.text(4), row.integer(1), row.text(2), s.score});
            });
    return hits;
}

std::vector<SemanticHit> SemanticSearch::search(std::span<const float> query, std::size_t limit) {
    std::lock_guard lock(mutex_);
    return inSnapshot([&](db::Connection& c) {
        // One snapshot for the model check, the vectors and the texts of the hits.
        if (!storedByRunningModel(c)) return std::vector<SemanticHit>{};
        return searchLoaded(query, limit);
    });
}

void SemanticSearch::warm(std::size_t dimension) {
    std::lock_guard lock(mutex_);
    inSnapshot([&](db::Connection& c) {
        if (storedByRunningModel(c)) reloadIfChanged(dimension);
        return true;
    });
}

std::size_t SemanticSearch::memoryBytes() {
    std::lock_guard lock(mutex_);
    return vectors_.memoryBytes();
}

}  // namespace ombrel
