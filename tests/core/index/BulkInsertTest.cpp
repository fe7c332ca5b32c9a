/*
 * Checks that BulkInsert leaves a table as one INSERT per row would, with rows that break a
 * constraint skipped. The same generated rows go into two fresh databases, one through plain
 * statements whose errors are swallowed and one through BulkInsert, and then rows and schema are
 * compared as text. The schema version, read before and after, tells whether the indexes were
 * rebuilt. The last test throws before finish() and expects the write to leave nothing behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/Pool.h"
#include "core/index/BulkInsert.h"
#include "tests/support/TempDir.h"

namespace ombrel {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kInsertOneRow = "INSERT INTO items (note, name, code)\nVALUES (?, ?, ?)";

// A small table shaped like the index's derived tables: a NOT NULL column, a unique column and plain indexes,
// one of them on an expression.
struct Database {
    // The order matters: the pool's path comes from dir, and as members are destroyed in reverse,
    // the pool goes before its folder does.
    test::ScopedHome home;
    test::TempDir dir;
    db::Pool pool{dir / "t.sqlite"};

    Database() {
        pool.write([](db::Connection& c) {
            c.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, note INTEGER NOT NULL, name TEXT NOT NULL, "
                      "code TEXT UNIQUE)");
            c.execute("CREATE INDEX idx_items_name ON items(name)");
            c.execute("CREATE INDEX idx_items_lower ON items(LOWER(name))");
        });
    }

    // Gives each row as one string, with NULL spelled out, so that whole tables compare with ==.
    // The first generated item reads "1|0|Name 0|c0|".
    Strings rows(const char* sql) {
        Strings out;
        pool.read([&](db::Connection& c) {
            c.forEach(sql, {}, [&](const db::Row& r) {
                std::string line;
                for (int i = 0; i < r.columnCount(); ++i) line += (r.isNull(i) ? "NULL" : r.text(i)) + "|";
                out.push_back(line);
            });
        });
        return out;
    }
    Strings items() { return rows("SELECT id, note, name, code FROM items ORDER BY id"); }
    // Sorted by name because rebuilt indexes may sit in another order in sqlite_master. The root
    // page is left out, as it may differ too.
    Strings schema() { return rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"); }
    std::int64_t schemaVersion() {
        // SQLite raises this number when the schema changes, as on DROP INDEX or CREATE INDEX, and
        // not when rows are inserted.
        return pool.read([](db::Connection& c) { return *c.scalarInteger("PRAGMA schema_version"); });
    }
};

struct Item {
    std::int64_t note;
    std::optional<std::string> name;  // none fails NOT NULL
    std::string code;                 // a repeated code fails UNIQUE
};

// Rows numbered from `first`; the listed positions fail, alternately by NOT NULL and by a repeated code.
std::vector<Item> itemsFrom(int first, int count, const std::set<int>& failing) {
    std::vector<Item> out;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        const bool fails = failing.contains(i);
        // Names repeat every 37 rows, which the plain index on name allows; the codes stay unique.
        std::optional<std::string> name = "Name " + std::to_string(n % 37);
        std::string code = "c" + std::to_string(n);
        if (fails && i % 2 == 0) name.reset();
        // Repeats the code of position 0, so that position must itself be stored: do not list 0 as
        // failing. With first = 0, position 5 gets "c0" instead of "c5".
        if (fails && i % 2 == 1) code = "c" + std::to_string(first);
        out.push_back({n / 3, name, code});
    }
    return out;
}

void insertOneByOne(db::Connection& c, const std::vector<Item>& items) {
    for (const auto& item : items) {
        try {
            // A broken constraint undoes just this statement and leaves the transaction open. The
            // failed row uses up no id, so the next one takes it, and BulkInsert has to number its
            // rows the same way.
            c.execute(kInsertOneRow, {item.note, item.name, item.code});
        } catch (const db::DbError&) {
        }
    }
}

TEST(BulkInsert, StoresWhatOneInsertPerRowStores) {
    struct Case {
        const char* label;
        int rowsBefore;
        int rows;
        std::set<int> failing;
        bool indexesRebuilt;
    };
    const Case cases[] = {
        {"few rows, one statement each", 0, 10, {3, 4}, false},
        {"many rows into an empty table", 0, 700, {5, 63, 64, 130, 699}, true},
        {"many rows into a table that has rows", 2, 700, {100}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        const auto before = itemsFrom(0, k.rowsBefore, {});
        const auto added = itemsFrom(k.rowsBefore, k.rows, k.failing);

        Database expected;
        expected.pool.write([&](db::Connection& c) {
            insertOneByOne(c, before);
            insertOneByOne(c, added);
        });

        Database actual;
        actual.pool.write([&](db::Connection& c) { insertOneByOne(c, before); });
        // Read after the earlier rows are committed, so that a difference later comes from the
        // bulk insert alone.
        const auto version = actual.schemaVersion();
        actual.pool.write([&](db::Connection& c) {
            BulkInsert insert(c, "items", kInsertOneRow, added.size());
            for (const auto& item : added) insert.add({item.note, item.name, item.code});
            insert.finish();
        });

        EXPECT_EQ(actual.items(), expected.items());
        // Guards against both sides losing the same rows: the third case must hold 2 + 700 - 1 =
        // 701.
        EXPECT_EQ(actual.items().size(), static_cast<std::size_t>(k.rowsBefore + k.rows) - k.failing.size());
        EXPECT_EQ(actual.schema(), expected.schema());
        EXPECT_EQ(actual.schemaVersion() != version, k.indexesRebuilt);
    }
}

TEST(BulkInsert, AbandonedTransactionKeepsTableAndIndexes) {
    Database db;
    const auto schema = db.schema();
    const auto added = itemsFrom(0, 700, {});
    // 700 rows into an empty table is the case above that rebuilds the indexes, so the rollback
    // has to bring back the schema as well as drop the rows.
    EXPECT_THROW(db.pool.write([&](db::Connection& c) {
        BulkInsert insert(c, "items", kInsertOneRow, added.size());
        for (const auto& item : added) insert.add({item.note, item.name, item.code});
        throw std::runtime_error("the pass fails");
    }),
                 std::runtime_error);
    EXPECT_EQ(db.items(), Strings{});
    EXPECT_EQ(db.schema(), schema);
}

}  // namespace
}  // namespace ombrel
