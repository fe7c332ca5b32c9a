// Semantic search over one vault's stored chunk vectors. The vectors of one length are kept in memory as 8-bit
// codes between searches (about a quarter of their float size) and loaded again only when the database changed
// since (another connection committed). A query is scored approximately against all of them, then exactly
// against the few that can rank among the best, so the result is what scoring every stored float vector gives.
// The codes are saved beside the index (VectorCodeFile) by warm() and saveCodes(): a fresh process's first load
// then reads them from there and checks them against the rows, reading from the database only the rows written
// since.
//
// Ownership and threads: owned by its VaultIndex, which it reads through a connection of its own (so that the
// database's change counter is comparable from one search to the next). Any thread may call; calls run one at
// a time, and a call made while the vectors load waits for that load rather than starting another.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/index/VectorCodeFile.h"
#include "core/index/VectorStore.h"

namespace ombrel::db {
class Connection;
}

namespace ombrel {

class SemanticSearch {
public:
    explicit SemanticSearch(std::string databasePath);
    ~SemanticSearch();
    SemanticSearch(const SemanticSearch&) = delete;
    SemanticSearch& operator=(const SemanticSearch&) = delete;

    // The `limit` chunks whose vectors score best against the query (dot product), best first, ties in row
    // order, NaN last. Only vectors of the query's length count, and nothing when the stored vectors come from
    // another model than the running encoder. All reads see one snapshot. Raises db::DbError (or
    // std::bad_alloc) on failure; the connection is then closed and the next call starts afresh.
    std::vector<SemanticHit> search(std::span<const float> query, std::size_t limit);
    // A search whose hits nobody reads, made so that what the next search uses (its statements, the pages it
    // reads) is set up before one comes. Nothing while another search waits or runs: that one sets it all up,
    // and would only wait for this one. Raises like search.
    void rehearse(std::span<const float> query);

    // Loads the vectors of `dimension` floats now, so that the next search need not (nothing when they are
    // loaded and current), and saves their codes beside the index unless the saved ones are these. Raises like
    // search; a file that cannot be written raises std::system_error, the vectors loaded all the same.
    void warm(std::size_t dimension);
    // The same for a process that searches little or not at all (an embedding pass that just wrote vectors):
    // codes loaded only to be saved are let go again once saved, so that it holds no more than before.
    void saveCodes(std::size_t dimension);

    // Runs `body` with this object's connection closed and no search running; the vectors are loaded again by
    // the next search. Returns what `body` returns.
    template <class F>
    auto whileClosed(F&& body) {
        std::lock_guard lock(mutex_);
        connection_.reset();
        dataVersion_.reset();
        return body();
    }

private:
    // Runs `body(vectors are the running model's)` in a read transaction of the own connection, the vectors
    // of `dimension` floats loaded for its snapshot.
    template <class F>
    auto inCurrentSnapshot(std::size_t dimension, F&& body);
    // Loads the vectors of the own connection's snapshot (none when they are another model's): from the saved
    // codes when nothing is loaded yet and they are still current for most rows, else from the rows. With `watch`,
    // a connection whose data version was `before` just before that snapshot began, other connections read
    // ranges of the rows beside it when nothing was committed meanwhile.
    void load(std::size_t dimension, bool ours, db::Connection* watch, std::int64_t before);
    ChunkCodes loadRows(std::size_t dimension, const std::vector<std::int64_t>& notes, db::Connection* watch,
                        std::int64_t before);
    std::vector<SemanticHit> searchLoaded(std::span<const float> query, std::size_t limit);
    // warm() and saveCodes(): with `keep`, codes loaded for this stay loaded.
    void loadAndSave(std::size_t dimension, bool keep);
    // Runs `body` with the own connection (opened on first use); on failure the connection is dropped, so that
    // any transaction of it ends, and the error raised.
    template <class F>
    auto withConnection(F&& body);

    const std::string databasePath_;
    std::mutex mutex_;
    std::atomic<int> searches_ = 0;  // searches waiting for the mutex or holding it
    std::unique_ptr<db::Connection> connection_;
    std::optional<std::int64_t> dataVersion_;
    // Replaced whole by each load, never changed, so that warm() saves it without holding up searches.
    std::shared_ptr<const ChunkCodes> codes_;
    bool codesSaved_ = false;  // the file beside the index holds codes_
};

}  // namespace ombrel
