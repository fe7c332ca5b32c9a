#include "core/db/Pool.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::db {

namespace {

// Creates the file with a private mode before SQLite sees it; SQLite would use the umask's default. An existing
// file is never opened here: closing a descriptor of a file drops every lock the process holds on it, those of
// SQLite's connections to it included, and another process would then take the file for its own.
void createPrivately(const std::string& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
    // Takes effect only on a file that holds nothing yet: switching to write-ahead logging writes its first page.
    writer_->execute("PRAGMA page_size = " + std::to_string(options_.pageSize));
    enableWal(*writer_, options_.busyTimeoutMs);
    // In WAL mode NORMAL never corrupts the file; it only lets a power cut lose the last commits, which is the
    // right trade for an index whose bulk writes (the indexing pass) would otherwise wait on every fsync.
    writer_->execute("PRAGMA synchronous = NORMAL");
}

Pool::~Pool() = default;

int Pool::pageSize() {
    std::lock_guard lock(writerMutex_);
    return static_cast<int>(writer_->scalarInteger("PRAGMA page_size").value_or(0));
}

bool Pool::openInAnotherProcess() const {
    // Every connection holds a shared lock in the log's index file (its "-shm") for as long as it is open.
    struct stat shm {};
    if (::stat((path_ + "-shm").c_str(), &shm) != 0) return false;
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(shm.st_dev), minor(shm.st_dev),
                  static_cast<unsigned long long>(shm.st_ino));
    std::ifstream locks("/proc/locks");
    const std::string self = std::to_string(::getpid());
    // "1: POSIX  ADVISORY  READ 26088 fe:00:5399778 128 128"; a waiting lock has "->" after the number.
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        const auto at = std::find(words.begin(), words.end(), std::string(device));
        if (at != words.begin() && at != words.end() && *(at - 1) != self) return true;
    }
    return false;
}

bool Pool::changePageSize(int bytes) {
    std::lock_guard writing(writerMutex_);
    Connection& w = *writer_;
    if (w.scalarInteger("PRAGMA page_size") == bytes) return true;
    {
        // Held until the log is switched off, so that no reader of this pool opens in between.
        std::lock_guard reading(readersMutex_);
        if (openReaders_ != static_cast<int>(idleReaders_.size())) return false;  // a block is reading
        idleReaders_.clear();
        openReaders_ = 0;
        // The page size of a file in write-ahead logging cannot change. Leaving it needs the only connection:
        // any other answers busy at once, and the file stays as it is.
        sqlite3_busy_timeout(w.handle(), 0);
        std::string mode;
        try {
            w.forEach("PRAGMA journal_mode = DELETE", {}, [&](const Row& r) { mode = r.text(0); });
        } catch (const DbError& e) {
            sqlite3_busy_timeout(w.handle(), options_.busyTimeoutMs);
            if (e.primaryCode() == SQLITE_BUSY || e.primaryCode() == SQLITE_LOCKED) return false;
            throw;
        }
        sqlite3_busy_timeout(w.handle(), options_.busyTimeoutMs);
        if (mode != "delete") return false;
    }
    std::exception_ptr failure;
    try {
        w.execute("PRAGMA page_size = " + std::to_string(bytes));
        // Under a rollback journal: a crash part way leaves the file as it was.
        w.execute("VACUUM");
    } catch (...) {
        failure = std::current_exception();
    }
    enableWal(w, options_.busyTimeoutMs);
    if (failure) std::rethrow_exception(failure);
    return w.scalarInteger("PRAGMA page_size") == bytes;
}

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
