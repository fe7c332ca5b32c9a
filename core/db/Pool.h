// A connection pool on one database file: one writer and up to five readers, write-ahead log, foreign keys on.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/db/Connection.h"

namespace ombrel::db {

struct PoolOptions {
    int maxReaders = 5;
    // Both programs share the file; a short wait beats failing the other program's write at once.
    int busyTimeoutMs = 5000;
    // Mode of a database file this pool creates. SQLite gives the -wal and -shm files the same mode.
    unsigned fileMode = 0600;
    // Page cache of each reader, in KiB. SQLite's default of 2 MB is soon outgrown by searches that read notes'
    // texts and line descriptions next to the full-text index; the cache only grows as pages are read.
    int readerCacheKiB = 16 * 1024;
    // Page size of a database file this pool creates (an existing file keeps its own until changePageSize). A
    // chunk row of the index (a 2 KB vector and its text) fits only once in a 4 KB page, leaving half of it
    // empty; 16 KB pages hold seven.
    int pageSize = 16 * 1024;
};

class Pool {
public:
    // Opens (creating when missing) the database at `path` and switches it to write-ahead logging.
    explicit Pool(std::string path, PoolOptions options = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs `body(Connection&)` inside one read transaction, so every statement sees one snapshot.
    template <class F>
    auto read(F&& body) -> std::invoke_result_t<F, Connection&> {
        Lease lease(*this);
        return transaction(*lease.connection, "BEGIN", std::forward<F>(body));
    }

    // Runs `body(Connection&)` inside one write transaction (BEGIN IMMEDIATE): it commits when the body
    // returns and rolls back when it throws. Write blocks of one pool are serialized.
    template <class F>
    auto write(F&& body) -> std::invoke_result_t<F, Connection&> {
        std::lock_guard lock(writerMutex_);
        return transaction(*writer_, "BEGIN IMMEDIATE", std::forward<F>(body));
    }

    // Runs `body(Connection&)` on the writer connection outside any transaction, write blocks of this pool held
    // off meanwhile: for statements a transaction cannot hold (VACUUM).
    template <class F>
    auto withWriter(F&& body) -> std::invoke_result_t<F, Connection&> {
        std::lock_guard lock(writerMutex_);
        return body(*writer_);
    }

    const std::string& path() const { return path_; }

    // The database's page size in bytes.
    int pageSize();
    // Whether a process other than this one has the database open. Reads the kernel's table of file locks for
    // the locks SQLite holds on the write-ahead log's index while a connection is open; false when that table
    // cannot be read.
    bool openInAnotherProcess() const;
    // Rewrites the database with pages of `bytes` (SQLite's VACUUM, which keeps every row and row id) when it has
    // pages of another size. That needs the only connection to the file: it is done only when no block of this
    // pool is reading, its idle readers are closed first, and no other connection (of this process or another)
    // has the file open; otherwise nothing changes. Returns whether the database now has pages of that size.
    // Write blocks wait meanwhile; readers that begin meanwhile wait on SQLite's locks as any reader would. The
    // file is left in write-ahead logging whatever happens. Raises a failing statement's error.
    bool changePageSize(int bytes);

private:
    template <class F>
    static auto transaction(Connection& c, const char* begin, F&& body) -> std::invoke_result_t<F, Connection&> {
        c.execute(begin);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, Connection&>>) {
                body(c);
                c.execute("COMMIT");
            } else {
                auto result = body(c);
                c.execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly(c);
            throw;
        }
    }
    static void rollbackQuietly(Connection& c) noexcept;

    struct Lease {
        explicit Lease(Pool& p);
        ~Lease();
        Pool& pool;
        std::unique_ptr<Connection> connection;
    };

    std::string path_;
    PoolOptions options_;
    std::mutex writerMutex_;
    std::unique_ptr<Connection> writer_;

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<Connection>> idleReaders_;
    int openReaders_ = 0;
};

}  // namespace ombrel::db
