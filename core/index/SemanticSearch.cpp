#include "core/index/SemanticSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "core/db/Connection.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/sys/ParallelFor.h"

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

std::int64_t dataVersion(db::Connection& c) { return c.scalarInteger("PRAGMA data_version").value_or(0); }

// A read transaction for the length of a scope; what reads in it sees one snapshot.
class ReadTransaction {
public:
    explicit ReadTransaction(db::Connection& c) : c_(c) { c_.execute("BEGIN"); }
    ~ReadTransaction() {
        try {
            c_.execute("COMMIT");
        } catch (...) {
            // a read transaction: nothing to lose
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    db::Connection& c_;
};

// The rows of a range of ids in id order (the order a plain scan of the table gives), with their note's id: the
// rows whose note is gone are counted but not kept. The notes are looked up in memory (NoteIds), not joined
// row by row.
constexpr const char* kVectorsOfRange = "SELECT id, vector, file_id FROM chunk_embeddings WHERE id BETWEEN ? AND ?";

// The ids of the notes, ascending.
using NoteIds = std::vector<std::int64_t>;

// Reading the pages one at a time is much of a load: a few readers share it. Few, so that a load never takes
// every core from the requests beside it.
std::size_t readerCount() { return std::clamp<std::size_t>(sys::usableProcessors() / 2, 1, 4); }

// One range of row ids, where its vectors go in the set, and how many of its rows there are and were kept.
struct Range {
    std::int64_t first = 0, last = -1;
    std::size_t position = 0, rows = 0, kept = 0;
};

// Reads the vectors of `range` into its positions, those of another dimension left out; false when the rows
// are not the ones counted (another snapshot).
bool readRange(db::Connection& c, const NoteIds& notes, Range& range, std::size_t dimension,
               embedding::QuantizedVectorSet& vectors, std::vector<std::int64_t>& rowIds) {
    std::size_t read = 0;
    range.kept = 0;
    c.forEach(kVectorsOfRange, {range.first, range.last}, [&](const db::Row& row) {
        if (read++ == range.rows) return false;
        auto blob = row.blobView(1);
        if (blob.size() / sizeof(float) != dimension || !std::binary_search(notes.begin(), notes.end(), row.integer(2)))
            return true;
        vectors.set(range.position + range.kept, EmbeddingSupport::floats(blob));
        rowIds[range.position + range.kept] = row.integer(0);
        ++range.kept;
        return true;
    });
    return read == range.rows;
}

}  // namespace

SemanticSearch::SemanticSearch(std::string databasePath) : databasePath_(std::move(databasePath)) {}

SemanticSearch::~SemanticSearch() = default;

template <class F>
auto SemanticSearch::withConnection(F&& body) {
    try {
        if (!connection_) connection_ = std::make_unique<db::Connection>(databasePath_);
        return body(*connection_);
    } catch (...) {
        // Closing the connection ends its transaction; the next call opens a new one and loads again.
        connection_.reset();
        dataVersion_.reset();
        throw;
    }
}

template <class F>
auto SemanticSearch::inCurrentSnapshot(std::size_t dimension, F&& body) {
    return withConnection([&](db::Connection& c) {
        // When the vectors are to be loaded again, other readers may share the work if they see the snapshot of
        // this connection: nothing may be committed between the moment before it begins and the moment after
        // they all began, which a connection of its own watches.
        std::optional<db::Connection> watch;
        std::optional<std::int64_t> before;
        if (dataVersion(c) != dataVersion_ || vectors_.dimension() != dimension) {
            watch.emplace(databasePath_);
            before = dataVersion(*watch);
        }
        const ReadTransaction transaction(c);
        const std::int64_t version = dataVersion(c);
        const bool ours = storedByRunningModel(c);
        if (version != dataVersion_ || vectors_.dimension() != dimension) {
            load(dimension, ours, watch && before ? &*watch : nullptr, before.value_or(0));
            dataVersion_ = version;
        }
        return body(ours);
    });
}

void SemanticSearch::load(std::size_t dimension, bool ours, db::Connection* watch, std::int64_t before) {
    db::Connection& c = *connection_;
    vectors_ = embedding::QuantizedVectorSet(dimension);
    rowIds_.clear();
    rowIds_.shrink_to_fit();
    dataVersion_.reset();
    if (!ours) return;
    // The rows in id ranges of about equal width, each counted on the index of file ids, which is far smaller
    // than the rows. Sized once: growing by doubling would briefly need twice the memory.
    std::int64_t low = 0, high = -1;
    c.forEach("SELECT min(id), max(id) FROM chunk_embeddings", {}, [&](const db::Row& r) {
        if (!r.isNull(0)) low = r.integer(0), high = r.integer(1);
    });
    const std::size_t parts = high >= low && watch ? readerCount() : 1;
    const std::int64_t width = high >= low ? (high - low) / static_cast<std::int64_t>(parts) + 1 : 1;
    std::vector<Range> ranges(parts);
    for (std::size_t i = 0; i < parts; ++i) {
        ranges[i].first = low + static_cast<std::int64_t>(i) * width;
        ranges[i].last = i + 1 == parts ? high : ranges[i].first + width - 1;
    }
    // Counted here rather than grouped by SQLite, which would sort every id first.
    c.forEach("SELECT id FROM chunk_embeddings INDEXED BY idx_chunk_emb_file", {}, [&](const db::Row& r) {
        const auto part = static_cast<std::size_t>((r.integer(0) - low) / width);
        if (part < parts) ++ranges[part].rows;
    });
    NoteIds notes;
    c.forEach("SELECT id FROM files ORDER BY id", {}, [&](const db::Row& r) { notes.push_back(r.integer(0)); });
    std::size_t total = 0;
    for (auto& range : ranges) range.position = std::exchange(total, total + range.rows);
    vectors_.resize(total);
    rowIds_.resize(total);

    // The first range on this connection, the others on connections of their own, once they all began.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t begun = 0;
    bool decided = false, sameSnapshot = false;
    std::atomic<bool> othersFit = true;
    std::vector<std::jthread> readers;
    try {
        for (std::size_t i = 1; i < parts; ++i)
            readers.emplace_back([&, i] {
                try {
                    db::Connection reader(databasePath_);
                    reader.execute("BEGIN");
                    dataVersion(reader);  // its snapshot begins here
                    bool go = false;
                    {
                        std::unique_lock lock(mutex);
                        ++begun;
                        changed.notify_all();
                        changed.wait(lock, [&] { return decided; });
                        go = sameSnapshot;
                    }
                    if (go && !readRange(reader, notes, ranges[i], dimension, vectors_, rowIds_)) othersFit = false;
                    reader.execute("COMMIT");
                } catch (...) {
                    othersFit = false;
                    std::lock_guard lock(mutex);
                    if (!decided) ++begun;
                    changed.notify_all();
                }
            });
    } catch (const std::system_error&) {
        othersFit = false;  // no more threads to be had: this connection reads every row below
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return begun == readers.size(); });
        try {
            sameSnapshot = othersFit && (!watch || dataVersion(*watch) == before);
        } catch (...) {
            sameSnapshot = false;
        }
        decided = true;
        changed.notify_all();
    }
    bool allFit = !sameSnapshot || readRange(c, notes, ranges[0], dimension, vectors_, rowIds_);
    readers.clear();  // joins them
    if (!sameSnapshot || !othersFit) {
        // A commit came between, or a reader failed: every row again, on this connection alone.
        ranges = {Range{low, high, 0, total}};
        allFit = readRange(c, notes, ranges[0], dimension, vectors_, rowIds_);
    }
    if (!allFit) throw db::DbError(0, "the stored vectors changed while they were read");
    // Rows of another length leave gaps at the ends of their ranges.
    std::size_t kept = 0;
    for (const auto& range : ranges) {
        if (kept != range.position) {
            vectors_.moveDown(range.position, kept, range.kept);
            std::copy_n(rowIds_.begin() + static_cast<std::ptrdiff_t>(range.position), range.kept,
                        rowIds_.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        kept += range.kept;
    }
    vectors_.resize(kept);
    rowIds_.resize(kept);
}

std::vector<SemanticHit> SemanticSearch::searchLoaded(std::span<const float> query, std::size_t limit) {
    db::Connection& c = *connection_;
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
    // One snapshot for the model check, the vectors and the texts of the hits.
    return inCurrentSnapshot(query.size(), [&](bool ours) {
        return ours ? searchLoaded(query, limit) : std::vector<SemanticHit>{};
    });
}

void SemanticSearch::warm(std::size_t dimension) {
    std::lock_guard lock(mutex_);
    inCurrentSnapshot(dimension, [](bool) { return true; });
}

}  // namespace ombrel
