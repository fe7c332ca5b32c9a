#include "core/index/BulkInsert.h"

#include <algorithm>
#include <stdexcept>

#include "core/sys/Text.h"

namespace ombrel {

namespace {

// Below this many rows, dropping and building indexes costs more than it saves.
constexpr std::size_t kBulkRows = 512;
// A statement of many rows journals every page it changes until it ends, so that it can be undone alone.
// Without indexes to update, its rows fill a few pages at the end of the table, and that stays cheap.
constexpr std::size_t kRowsPerBulkStatement = 64;

bool isEmpty(db::Connection& c, std::string_view table) {
    return c.scalarInteger("SELECT EXISTS (SELECT 1 FROM " + text::doubleQuoted(table) + ")").value_or(0) == 0;
}

// Drops the table's plain indexes (a unique one stays: it guards the rows) and returns the statements that
// create them again, byte for byte as the schema stores them, in the order they were first created.
std::vector<std::string> dropIndexes(db::Connection& c, std::string_view table) {
    std::vector<std::pair<std::string, std::string>> indexes;
    c.forEach("SELECT name, sql FROM sqlite_master\nWHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL\n"
              "ORDER BY rowid",
              {table}, [&](const db::Row& r) { indexes.emplace_back(r.text(0), r.text(1)); });
    std::vector<std::string> creates;
    for (const auto& [name, sql] : indexes) {
        if (!sql.starts_with("CREATE INDEX ")) continue;
        c.execute("DROP INDEX " + text::doubleQuoted(name));
        creates.push_back(sql);
    }
    return creates;
}

}  // namespace

BulkInsert::BulkInsert(db::Connection& c, std::string_view table, std::string insertOneRow, std::size_t expectedRows)
    : c_(c), insertOneRow_(std::move(insertOneRow)) {
    const auto values = insertOneRow_.rfind("VALUES ");
    if (values == std::string::npos) throw std::logic_error("not a single-row insert: " + insertOneRow_);
    const std::string row = insertOneRow_.substr(values + 7);
    columns_ = static_cast<std::size_t>(std::count(row.begin(), row.end(), '?'));
    if (expectedRows >= kBulkRows && isEmpty(c_, table)) {
        droppedIndexes_ = dropIndexes(c_, table);
        rowsPerStatement_ = kRowsPerBulkStatement;
        insertManyRows_ = insertOneRow_;
        for (std::size_t i = 1; i < rowsPerStatement_; ++i) insertManyRows_ += ", " + row;
    }
    pending_.reserve(rowsPerStatement_ * columns_);
}

BulkInsert::~BulkInsert() {
    try {
        for (const auto& sql : droppedIndexes_) c_.execute(sql);
    } catch (...) {
        // Only an abandoned transaction gets here, and its rollback restores the indexes.
    }
}

void BulkInsert::add(std::initializer_list<db::Value> row) {
    if (row.size() != columns_) throw std::logic_error("wrong number of values for " + insertOneRow_);
    pending_.insert(pending_.end(), row.begin(), row.end());
    if (pending_.size() < rowsPerStatement_ * columns_) return;
    if (rowsPerStatement_ > 1) {
        try {
            c_.execute(insertManyRows_, pending_);
            pending_.clear();
            return;
        } catch (const db::DbError&) {
            // The statement left none of its rows behind; one by one, only the failing row is left out.
        }
    }
    insertPendingOneByOne();
}

void BulkInsert::finish() {
    insertPendingOneByOne();
    while (!droppedIndexes_.empty()) {
        c_.execute(droppedIndexes_.front());
        droppedIndexes_.erase(droppedIndexes_.begin());
    }
}

void BulkInsert::insertPendingOneByOne() {
    std::vector<db::Value> row;
    for (auto from = pending_.begin(); from != pending_.end(); from += static_cast<std::ptrdiff_t>(columns_)) {
        row.assign(from, from + static_cast<std::ptrdiff_t>(columns_));
        try {
            c_.execute(insertOneRow_, row);
        } catch (const db::DbError&) {
            // Only this row is left out.
        }
    }
    pending_.clear();
}

}  // namespace ombrel
