// Inserts many rows into one table inside the caller's transaction. Into an empty table, a large number of rows
// go in many per statement and the table's indexes are built once they are all in: building an index sorts its
// entries once, while keeping it current costs a B-tree search per row and index, several times the work of
// the row itself. Otherwise each row gets its own statement. Either way a row whose insert fails is left out
// alone, and the rows get the ids that inserting them one by one in the order of add() would give.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

namespace ombrel {

class BulkInsert {
public:
    // `insertOneRow` inserts one row into `table`: "INSERT INTO t (a, b)\nVALUES (?, ?)". `expectedRows` is
    // how many rows will be added.
    BulkInsert(db::Connection& c, std::string_view table, std::string insertOneRow, std::size_t expectedRows);
    // Creates dropped indexes again if finish() was not reached; errors are ignored there.
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    // Values are borrowed (as by db::Value) until finish() returns.
    void add(std::initializer_list<db::Value> row);
    // Writes the rows still pending and builds the indexes the table had.
    void finish();

private:
    void insertPendingOneByOne();

    db::Connection& c_;
    std::string insertOneRow_;
    std::string insertManyRows_;
    std::size_t columns_ = 0;
    std::size_t rowsPerStatement_ = 1;
    std::vector<db::Value> pending_;
    std::vector<std::string> droppedIndexes_;  // their CREATE statements, in creation order
};

}  // namespace ombrel
