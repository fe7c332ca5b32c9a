#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/db/Pool.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
using ombrel::test::TempDir;

namespace {

struct PoolTest : ::testing::Test {
    TempDir dir;
    std::string path = dir / "t.sqlite";
    db::Pool pool{path};
    void SetUp() override {
        pool.write([](db::Connection& c) {
            c.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT)");
            c.execute("CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id) ON "
                      "DELETE CASCADE, data BLOB)");
        });
    }
    std::int64_t count(const char* table) {
        return pool.read([&](db::Connection& c) {
            return *c.scalarInteger(std::string("SELECT COUNT(*) FROM ") + table);
        });
    }
};

TEST_F(PoolTest, OpensInWalModeWithForeignKeysOnEveryConnection) {
    EXPECT_EQ(pool.read([](db::Connection& c) {
                  std::string mode;
                  c.forEach("PRAGMA journal_mode", {}, [&](const db::Row& r) { mode = r.text(0); });
                  return mode;
              }),
              "wal");
    pool.write([](db::Connection& c) {
        c.execute("INSERT INTO parent (id, name) VALUES (1, 'a')");
        c.execute("INSERT INTO child (parent_id) VALUES (1)");
    });
    pool.write([](db::Connection& c) { c.execute("DELETE FROM parent WHERE id = 1"); });
    EXPECT_EQ(count("child"), 0) << "the cascade needs foreign keys on";
    // Enforcement is per connection: a reader connection must refuse a dangling reference too.
    EXPECT_EQ(pool.read([](db::Connection& c) { return *c.scalarInteger("PRAGMA foreign_keys"); }), 1);
}

TEST_F(PoolTest, WriteBlockRollsBackWhenItThrowsAndCommitsWhenItReturns) {
    EXPECT_THROW(pool.write([](db::Connection& c) {
        c.execute("INSERT INTO parent (name) VALUES ('lost')");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count("parent"), 0);
    pool.write([](db::Connection& c) { c.execute("INSERT INTO parent (name) VALUES (?)", {"kept"}); });
    EXPECT_EQ(count("parent"), 1);
    // A failed statement inside the block rolls back the earlier ones and surfaces SQLite's error.
    try {
        pool.write([](db::Connection& c) {
            c.execute("INSERT INTO parent (name) VALUES ('x')");
            c.execute("INSERT INTO child (parent_id) VALUES (999)");
        });
        FAIL() << "expected a constraint error";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count("parent"), 1);
}

TEST_F(PoolTest, RowsByNameBindAllValueKindsAndArgumentCountIsChecked) {
    const std::byte bytes[] = {std::byte{0}, std::byte{1}, std::byte{255}};
    pool.write([&](db::Connection& c) {
        c.execute("INSERT INTO parent (id, name) VALUES (?, ?)", {7, std::optional<std::string>()});
        c.execute("INSERT INTO child (parent_id, data) VALUES (?, ?)", {7, db::Blob{bytes}});
    });
    pool.read([&](db::Connection& c) {
        c.forEach("SELECT p.id AS pid, p.name AS name, c.data AS data FROM parent p JOIN child c", {},
                  [&](const db::Row& r) {
                      EXPECT_EQ(r.integer("pid"), 7);
                      EXPECT_FALSE(r.optionalText("name").has_value());
                      EXPECT_EQ(r.blob("data"), std::vector<std::byte>(std::begin(bytes), std::end(bytes)));
                      EXPECT_THROW(r.integer("missing"), db::DbError);
                  });
        EXPECT_THROW(c.execute("SELECT ?", {1, 2}), db::DbError);
    });
}

TEST_F(PoolTest, ReadersRunBesideAnOpenWriteAndSeeTheLastCommit) {
    pool.write([](db::Connection& c) { c.execute("INSERT INTO parent (name) VALUES ('committed')"); });
    std::atomic<bool> inside{false}, release{false};
    std::thread writer([&] {
        pool.write([&](db::Connection& c) {
            c.execute("INSERT INTO parent (name) VALUES ('uncommitted')");
            inside = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!inside) std::this_thread::yield();
    std::vector<std::thread> readers;
    std::atomic<int> sawOne{0};
    for (int i = 0; i < 8; ++i)  // more readers than the pool holds: they queue, none fails
        readers.emplace_back([&] {
            if (count("parent") == 1) ++sawOne;
        });
    for (auto& t : readers) t.join();
    EXPECT_EQ(sawOne, 8);
    release = true;
    writer.join();
    EXPECT_EQ(count("parent"), 2);
}

TEST(PoolFile, IsCreatedPrivateAndWaitsOutAnotherConnectionsWriteLock) {
    TempDir dir;
    std::string path = dir / "lock.sqlite";
    db::Pool pool(path);
    pool.write([](db::Connection& c) { c.execute("CREATE TABLE t (x)"); });
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((path + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    db::Connection other(path);
    other.execute("BEGIN IMMEDIATE");
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the lock-holder's work, not a test wait
        other.execute("COMMIT");
    });
    EXPECT_NO_THROW(pool.write([](db::Connection& c) { c.execute("INSERT INTO t VALUES (1)"); }));
    holder.join();
}

// Opening a pool created the file with a descriptor of its own, closed at once; closing any descriptor of a file
// drops every lock this process holds on it, SQLite's included. With a second pool on a file already open (a
// vault listed twice, a benchmark's own reader), another process closing its last connection took the file for
// its own, checkpointed and deleted the log and its index under the first pool: its next read failed with a disk
// I/O error, and what it wrote went into the deleted log.
TEST(PoolFile, ASecondPoolOnAnOpenFileKeepsTheFirstOnesLocks) {
    TempDir dir;
    std::string path = dir / "twice.sqlite";
    db::Pool first(path);
    first.write([](db::Connection& c) { c.execute("CREATE TABLE t (x)"); });
    { db::Pool second(path); }
    int status = -1;
    const std::string out =
        test::runCommand("sqlite3 " + test::shellQuote(path) + " 'INSERT INTO t VALUES (1);' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(std::filesystem::exists(path + "-shm")) << "left in place for the connections still open";
    EXPECT_NO_THROW(first.write([](db::Connection& c) { c.execute("INSERT INTO t VALUES (2)"); }));
    EXPECT_EQ(test::runCommand("sqlite3 " + test::shellQuote(path) + " 'SELECT group_concat(x) FROM t;' 2>&1"),
              "1,2\n");
}

}  // namespace
