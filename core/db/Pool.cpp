#include "core/db/Pool.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace ombrel::db {

namespace {

// Creates the file with a private mode before SQLite sees it; SQLite would use the umask's default.
void createPrivately(const std::string& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST || errno == EISDIR) return;
        throw DbError(SQLITE_CANTOPEN, "unable to open database file: " + path + ": " + std::strerror(errno));
    }
    ::close(fd);
}

// Switching to WAL needs a moment of exclusive access; a fresh file opened by several processes at once can
// answer busy without consulting the busy handler, so retry within the same time budget.
void enableWal(Connection& c, int budgetMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        try {
            std::string mode;
            c.forEach("PRAGMA journal_mode = WAL", {}, [&](const Row& r) { mode = r.text(0); });
            return;
        } catch (const DbError& e) {
            if (e.primaryCode() != SQLITE_BUSY && e.primaryCode() != SQLITE_LOCKED) throw;
            if (std::chrono::steady_clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

Pool::Pool(std::string path, PoolOptions options) : path_(std::move(path)), options_(options) {
    createPrivately(path_, options_.fileMode);
    writer_ = std::make_unique<Connection>(path_, ConnectionOptions{false, options_.busyTimeoutMs});
    enableWal(*writer_, options_.busyTimeoutMs);
    // In WAL mode NORMAL never corrupts the file; it only lets a power cut lose the last commits, which is the
    // right trade for an index whose bulk writes (the indexing pass) would otherwise wait on every fsync.
    writer_->execute("PRAGMA synchronous = NORMAL");
}

Pool::~Pool() = default;

void Pool::rollbackQuietly(Connection& c) noexcept {
    // A failed COMMIT or an error that SQLite already rolled back leaves no transaction open.
    if (!sqlite3_get_autocommit(c.handle())) sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Pool::Lease::Lease(Pool& p) : pool(p) {
    std::unique_lock lock(p.readersMutex_);
    for (;;) {
        if (!p.idleReaders_.empty()) {
            connection = std::move(p.idleReaders_.back());
            p.idleReaders_.pop_back();
            return;
        }
        if (p.openReaders_ < p.options_.maxReaders) {
            ++p.openReaders_;
            lock.unlock();
            try {
                connection = std::make_unique<Connection>(p.path_, ConnectionOptions{false, p.options_.busyTimeoutMs});
                connection->execute("PRAGMA cache_size = -" + std::to_string(p.options_.readerCacheKiB));
            } catch (...) {
                std::lock_guard relock(p.readersMutex_);
                --p.openReaders_;
                p.readerReturned_.notify_one();
                throw;
            }
            return;
        }
        p.readerReturned_.wait(lock);
    }
}

Pool::Lease::~Lease() {
    std::lock_guard lock(pool.readersMutex_);
    pool.idleReaders_.push_back(std::move(connection));
    pool.readerReturned_.notify_one();
}

}  // namespace ombrel::db
