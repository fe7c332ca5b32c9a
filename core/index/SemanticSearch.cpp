#include "core/index/SemanticSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <thread>
#include <utility>

#include "core/db/Connection.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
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
constexpr const char* kVectorsOfRange =
    "SELECT id, vector, file_id, created_at FROM chunk_embeddings WHERE id BETWEEN ? AND ?";

// The ids of the notes, ascending.
using NoteIds = std::vector<std::int64_t>;

bool hasNote(const NoteIds& notes, std::int64_t fileId) { return std::binary_search(notes.begin(), notes.end(), fileId); }

ChunkStamp stampOf(const db::Row& row) { return {row.integer(0), row.integer(2), row.real(3)}; }

// Reading the pages one at a time is much of a load: a few readers share it. Few, so that a load never takes
// every core from the requests beside it.
std::size_t readerCount() { return std::clamp<std::size_t>(sys::usableProcessors() / 2, 1, 4); }

// One range of row ids, where its vectors go in the set, how many of its rows there are and were kept, and the
// stamps of the others.
struct Range {
    std::int64_t first = 0, last = -1;
    std::size_t position = 0, rows = 0, kept = 0;
    std::vector<ChunkStamp> others;
    std::vector<std::uint8_t> othersUsable;
};

// Reads the vectors of `range` into its positions, those of another dimension left out; false when the rows
// are not the ones counted (another snapshot).
bool readRange(db::Connection& c, const NoteIds& notes, Range& range, ChunkCodes& codes) {
    std::size_t read = 0;
    range.kept = 0;
    range.others.clear();
    range.othersUsable.clear();
    const std::size_t dimension = codes.vectors.dimension();
    c.forEach(kVectorsOfRange, {range.first, range.last}, [&](const db::Row& row) {
        if (read++ == range.rows) return false;
        auto blob = row.blobView(1);
        const bool usable = blob.size() / sizeof(float) == dimension;
        if (!usable || !hasNote(notes, row.integer(2))) {
            range.others.push_back(stampOf(row));
            range.othersUsable.push_back(usable ? 1 : 0);
            return true;
        }
        codes.vectors.set(range.position + range.kept, EmbeddingSupport::floats(blob));
        codes.kept[range.position + range.kept] = stampOf(row);
        ++range.kept;
        return true;
    });
    return read == range.rows;
}

// How a saved row stands now.
struct SavedRow {
    ChunkStamp stamp;
    bool kept;          // saved with its codes
    bool usable;        // its vector has the searched length
    bool stored = true;  // still in the database
};

// The saved rows, kept or not, in id order.
std::vector<SavedRow> savedRows(const VectorCodeFile::Reader& file) {
    std::vector<SavedRow> rows;
    rows.reserve(file.kept().size() + file.others().size());
    std::size_t k = 0, o = 0;
    while (k < file.kept().size() || o < file.others().size()) {
        if (o == file.others().size() || (k < file.kept().size() && file.kept()[k].id < file.others()[o].id))
            rows.push_back({file.kept()[k++], true, true});
        else
            rows.push_back({file.others()[o], false, file.othersUsable()[o] != 0}), ++o;
    }
    return rows;
}

// Copies the codes at position `from` of one set to position `to` of another of the same dimension.
void copyCodes(const embedding::QuantizedVectorSet& source, std::size_t from, embedding::QuantizedVectorSet& target,
               std::size_t to) {
    const auto in = source.parts();
    const auto out = target.parts();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::size_t width = in[i].size() / source.size();
        std::copy_n(in[i].begin() + static_cast<std::ptrdiff_t>(from * width), width,
                    out[i].begin() + static_cast<std::ptrdiff_t>(to * width));
    }
}

// How far below the highest saved row the search for one still stored as saved goes before the rows are read
// instead: rows written since a file was saved mostly got new ids above it, except when the notes rewritten
// were the last ones written.
constexpr std::size_t kMostRewrittenRows = 4096;

// The codes of the snapshot of `c` from the saved file and the rows written since, when the file is intact
// and still describes the rows; none otherwise (the rows are then read instead). Rows get an id above every
// id in use when they are written, and a row is replaced by deleting it and writing a new one, stamped with
// the time. So the highest saved row that is still stored with its stamp (the anchor) never left: no id
// below it was given again since, every row below it is as saved or deleted, and every row above it is new.
std::optional<ChunkCodes> loadSaved(db::Connection& c, const std::string& path, const NoteIds& notes,
                                    std::size_t dimension, bool& unchanged) {
    // The saved rows have distinct ids, and an id above the highest in use now was never stored with what the
    // file says (it was deleted, or was never given). The file is used from the highest saved row still stored
    // downwards, found among its top kMostRewrittenRows; so no more rows than the ids up to that highest one
    // and those few above it can serve, and a file claiming more is never read.
    const auto highestId = c.scalarInteger("SELECT max(id) FROM chunk_embeddings").value_or(0);
    if (highestId <= 0) return std::nullopt;
    const auto file =
        VectorCodeFile::Reader::open(path, dimension, static_cast<std::uint64_t>(highestId) + kMostRewrittenRows);
    if (!file || (file->kept().empty() && file->others().empty())) return std::nullopt;
    // The codes are read beside the checks below, which they mostly pass, so that the file is used as it is.
    auto early = std::async(std::launch::async | std::launch::deferred, [&file] { return file->codes(); });
    const auto usableLength = static_cast<std::int64_t>(dimension * sizeof(float));
    const auto storedAsSaved = [&](const ChunkStamp& stamp, bool usable) {
        bool same = false;
        c.forEach("SELECT id, length(vector), file_id, created_at FROM chunk_embeddings WHERE id = ?", {stamp.id},
                  [&](const db::Row& row) { same = stampOf(row) == stamp && (row.integer(1) == usableLength) == usable; });
        return same;
    };
    // Counting every row is cheap (SQLite counts the cells of the smallest index page by page).
    const auto stored = static_cast<std::size_t>(c.scalarInteger("SELECT count(*) FROM chunk_embeddings").value_or(0));
    std::int64_t lastNote = -1;
    bool lastHasNote = false;
    const auto noted = [&](std::int64_t fileId) {  // the rows of a note lie together
        if (fileId != lastNote) lastNote = fileId, lastHasNote = hasNote(notes, fileId);
        return lastHasNote;
    };

    // Most often nothing was written since: the highest saved row is stored as saved, no row lies above it and
    // none is missing below it.
    const bool highestKept =
        file->others().empty() || (!file->kept().empty() && file->kept().back().id > file->others().back().id);
    const ChunkStamp& highest = highestKept ? file->kept().back() : file->others().back();
    if (stored == file->kept().size() + file->others().size() &&
        storedAsSaved(highest, highestKept || file->othersUsable().back() != 0) &&
        !c.scalarInteger("SELECT EXISTS (SELECT 1 FROM chunk_embeddings WHERE id > ?)", {highest.id}).value_or(1)) {
        bool asSaved = std::all_of(file->kept().begin(), file->kept().end(),
                                   [&](const ChunkStamp& row) { return noted(row.fileId); });
        for (std::size_t i = 0; asSaved && i < file->others().size(); ++i)
            asSaved = !(file->othersUsable()[i] && noted(file->others()[i].fileId));
        if (asSaved) {
            auto read = early.get();
            if (!read) return std::nullopt;
            ChunkCodes codes{std::move(*read), {file->kept().begin(), file->kept().end()},
                             {file->others().begin(), file->others().end()},
                             {file->othersUsable().begin(), file->othersUsable().end()}};
            unchanged = true;
            return codes;
        }
    }

    std::vector<SavedRow> saved = savedRows(*file);
    std::optional<std::size_t> anchor;
    for (std::size_t i = saved.size(), steps = 0; i-- > 0 && steps < kMostRewrittenRows && !anchor; ++steps)
        if (storedAsSaved(saved[i].stamp, saved[i].usable)) anchor = i;
    if (!anchor) return std::nullopt;
    saved.resize(*anchor + 1);

    // The rows written since, quantised as they are read (the codes of those not kept are never used).
    struct NewRow {
        ChunkStamp stamp;
        bool usable;
    };
    std::vector<NewRow> newer;
    embedding::QuantizedVectorSet newerCodes(dimension);
    c.forEach("SELECT id, vector, file_id, created_at FROM chunk_embeddings WHERE id > ?", {saved.back().stamp.id},
              [&](const db::Row& row) {
                  auto blob = row.blobView(1);
                  const bool usable = blob.size() / sizeof(float) == dimension;
                  newer.push_back({stampOf(row), usable});
                  newerCodes.add(usable ? EmbeddingSupport::floats(blob) : EmbeddingSupport::Vector(dimension, 0.0f));
              });
    // Rows deleted below the anchor: their ids are listed only when some are missing.
    if (stored < newer.size() || stored - newer.size() > saved.size()) return std::nullopt;
    if (stored - newer.size() < saved.size()) {
        std::vector<std::int64_t> ids;
        c.forEach("SELECT id FROM chunk_embeddings INDEXED BY idx_chunk_emb_file WHERE id <= ?",
                  {saved.back().stamp.id}, [&](const db::Row& row) { ids.push_back(row.integer(0)); });
        std::sort(ids.begin(), ids.end());
        for (SavedRow& row : saved) row.stored = std::binary_search(ids.begin(), ids.end(), row.stamp.id);
    }

    // Kept now: stored, of the searched length and with its note. A saved row that was not kept and now would
    // be has no codes in the file: the rows are read instead (a writer without the schema's cascades).
    std::size_t keptSaved = 0, keptNewer = 0;
    for (const SavedRow& row : saved) {
        const bool keep = row.stored && row.usable && noted(row.stamp.fileId);
        if (keep && !row.kept) return std::nullopt;
        keptSaved += keep ? 1 : 0;
    }
    for (const NewRow& row : newer) keptNewer += row.usable && noted(row.stamp.fileId) ? 1 : 0;
    const std::size_t room = std::max(file->kept().size(), keptSaved + keptNewer);
    // The codes read early serve when they need no more room; otherwise they are let go before the codes are read
    // again with room for the rows written since (both at once would briefly need twice the memory).
    std::optional<embedding::QuantizedVectorSet> read;
    if (room == file->kept().size()) {
        read = early.get();
    } else {
        early = {};
        read = file->codes(room);
    }
    if (!read) return std::nullopt;
    ChunkCodes codes{std::move(*read), {}, {}, {}};
    codes.vectors.resize(room);
    // The codes of the rows that stay move down over those of the rows that went, a run at a time.
    std::vector<ChunkStamp>& kept = codes.kept;
    kept.reserve(keptSaved + keptNewer);
    std::size_t position = 0, run = 0;
    const auto moveRun = [&] {
        if (run > 0 && position != kept.size()) codes.vectors.moveDown(position - run, kept.size() - run, run);
        run = 0;
    };
    for (const SavedRow& row : saved) {
        const bool keep = row.stored && row.usable && noted(row.stamp.fileId);
        if (keep) {
            kept.push_back(row.stamp);
            ++run;
        } else {
            moveRun();
            if (row.stored) {
                codes.others.push_back(row.stamp);
                codes.othersUsable.push_back(row.usable ? 1 : 0);
            }
        }
        position += row.kept ? 1 : 0;
    }
    moveRun();
    for (std::size_t i = 0; i < newer.size(); ++i) {
        const NewRow& row = newer[i];
        if (row.usable && noted(row.stamp.fileId)) {
            copyCodes(newerCodes, i, codes.vectors, kept.size());
            kept.push_back(row.stamp);
        } else {
            codes.others.push_back(row.stamp);
            codes.othersUsable.push_back(row.usable ? 1 : 0);
        }
    }
    codes.vectors.resize(kept.size());
    return codes;
}

}  // namespace

SemanticSearch::SemanticSearch(std::string databasePath) : databasePath_(std::move(databasePath)) {}

SemanticSearch::~SemanticSearch() = default;

template <class F>
auto SemanticSearch::withConnection(F&& body) {
    try {
        if (!connection_) {
            connection_ = std::make_unique<db::Connection>(databasePath_);
            // A few pages, used again and again: each page of a larger cache is fresh memory the first time,
            // and faulting it in was much of a load from the saved codes and of the search after it. What this
            // connection reads more than once is the few pages above the rows it looks up.
            connection_->execute("PRAGMA cache_size = -128");
        }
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
        const auto current = [&](std::int64_t version) {
            return version == dataVersion_ && codes_ && codes_->vectors.dimension() == dimension;
        };
        if (!current(dataVersion(c))) {
            watch.emplace(databasePath_);
            before = dataVersion(*watch);
        }
        const ReadTransaction transaction(c);
        const std::int64_t version = dataVersion(c);
        const bool ours = storedByRunningModel(c);
        if (!current(version)) {
            load(dimension, ours, watch && before ? &*watch : nullptr, before.value_or(0));
            dataVersion_ = version;
        }
        return body(ours);
    });
}

void SemanticSearch::load(std::size_t dimension, bool ours, db::Connection* watch, std::int64_t before) {
    db::Connection& c = *connection_;
    const bool first = !codes_;
    // The old codes go first: both at once would briefly need twice the memory.
    codes_.reset();
    codesSaved_ = false;
    dataVersion_.reset();
    if (!ours) {
        codes_ = std::make_shared<ChunkCodes>(ChunkCodes{embedding::QuantizedVectorSet(dimension), {}, {}, {}});
        return;
    }
    // Read off the smallest index that has them (SQLite picks it when no order is asked), then put in order:
    // the table's own pages are many times larger.
    NoteIds notes;
    c.forEach("SELECT id FROM files", {}, [&](const db::Row& r) { notes.push_back(r.integer(0)); });
    std::sort(notes.begin(), notes.end());
    // Within a process the codes stay loaded, and the file is only read when none are yet.
    if (first) {
        bool unchanged = false;
        if (auto saved = loadSaved(c, VectorCodeFile::pathFor(databasePath_), notes, dimension, unchanged)) {
            codes_ = std::make_shared<ChunkCodes>(std::move(*saved));
            codesSaved_ = unchanged;
            return;
        }
    }
    codes_ = std::make_shared<ChunkCodes>(loadRows(dimension, notes, watch, before));
}

ChunkCodes SemanticSearch::loadRows(std::size_t dimension, const NoteIds& notes, db::Connection* watch,
                                    std::int64_t before) {
    db::Connection& c = *connection_;
    ChunkCodes codes{embedding::QuantizedVectorSet(dimension), {}, {}, {}};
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
    std::size_t total = 0;
    for (auto& range : ranges) range.position = std::exchange(total, total + range.rows);
    codes.vectors.resize(total);
    codes.kept.resize(total);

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
                    if (go && !readRange(reader, notes, ranges[i], codes)) othersFit = false;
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
    bool allFit = !sameSnapshot || readRange(c, notes, ranges[0], codes);
    readers.clear();  // joins them
    if (!sameSnapshot || !othersFit) {
        // A commit came between, or a reader failed: every row again, on this connection alone.
        ranges.assign(1, Range{});
        ranges[0].first = low, ranges[0].last = high, ranges[0].rows = total;
        allFit = readRange(c, notes, ranges[0], codes);
    }
    if (!allFit) throw db::DbError(0, "the stored vectors changed while they were read");
    // Rows of another length leave gaps at the ends of their ranges.
    std::size_t kept = 0;
    for (const auto& range : ranges) {
        if (kept != range.position) {
            codes.vectors.moveDown(range.position, kept, range.kept);
            std::copy_n(codes.kept.begin() + static_cast<std::ptrdiff_t>(range.position), range.kept,
                        codes.kept.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        kept += range.kept;
        codes.others.insert(codes.others.end(), range.others.begin(), range.others.end());
        codes.othersUsable.insert(codes.othersUsable.end(), range.othersUsable.begin(), range.othersUsable.end());
    }
    codes.vectors.resize(kept);
    codes.kept.resize(kept);
    return codes;
}

std::vector<SemanticHit> SemanticSearch::searchLoaded(std::span<const float> query, std::size_t limit) {
    db::Connection& c = *connection_;
    struct Scored {
        std::size_t position;
        float score;
    };
    const ChunkCodes& codes = *codes_;
    std::vector<Scored> scored;
    for (std::size_t position : codes.vectors.candidates(query, limit)) {
        c.forEach("SELECT vector FROM chunk_embeddings WHERE id = ?", {codes.kept[position].id}, [&](const db::Row& row) {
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
            {codes.kept[s.position].id}, [&](const db::Row& row) {
                hits.push_back({row.integer(0), row.text(3), row.text(4), row.integer(1), row.text(2), s.score});
            });
    return hits;
}

std::vector<SemanticHit> SemanticSearch::search(std::span<const float> query, std::size_t limit) {
    ++searches_;
    const struct Counted {
        std::atomic<int>& count;
        ~Counted() { --count; }
    } counted{searches_};
    std::lock_guard lock(mutex_);
    // One snapshot for the model check, the vectors and the texts of the hits.
    return inCurrentSnapshot(query.size(), [&](bool ours) {
        return ours ? searchLoaded(query, limit) : std::vector<SemanticHit>{};
    });
}

void SemanticSearch::rehearse(std::span<const float> query) {
    if (searches_ == 0) search(query, 1);
}

void SemanticSearch::warm(std::size_t dimension) { loadAndSave(dimension, true); }

void SemanticSearch::saveCodes(std::size_t dimension) { loadAndSave(dimension, false); }

void SemanticSearch::loadAndSave(std::size_t dimension, bool keep) {
    std::shared_ptr<const ChunkCodes> unsaved;
    {
        std::lock_guard lock(mutex_);
        const bool loaded = codes_ != nullptr;
        inCurrentSnapshot(dimension, [](bool) { return true; });
        if (!codesSaved_ && !codes_->kept.empty()) unsaved = codes_;
        codesSaved_ = true;
        if (!keep && !loaded) {
            codes_.reset();
            codesSaved_ = false;
            dataVersion_.reset();
        }
    }
    // Written with no lock held: the codes never change, and searches go on meanwhile.
    if (unsaved) VectorCodeFile::save(VectorCodeFile::pathFor(databasePath_), *unsaved);
}

}  // namespace ombrel
