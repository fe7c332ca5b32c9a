// A thin RAII layer over one sqlite3 connection: statements with positional arguments,
// rows addressed by column name, and prepared statements kept for reuse.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel::db {

// A database failure. `code` is SQLite's extended result code; what() is sqlite3_errmsg's text.
class DbError : public std::runtime_error {
public:
    DbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }
    // Primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
    int primaryCode() const noexcept { return code_ & 0xff; }

private:
    int code_;
};

struct Blob {
    std::span<const std::byte> bytes;
};

// One positional argument. It borrows text and blobs: arguments are bound and the statement is run within
// the call that receives them, so the borrowed storage outlives its use.
class Value {
public:
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(const char* v) : v_(std::string_view(v)) {}
    Value(std::string_view v) : v_(v) {}
    Value(const std::string& v) : v_(std::string_view(v)) {}
    Value(const std::optional<std::string>& v) {
        if (v) v_ = std::string_view(*v);
    }
    Value(const std::optional<std::int64_t>& v) {
        if (v) v_ = *v;
    }
    Value(Blob b) : v_(b) {}

    using Storage = std::variant<std::monostate, std::int64_t, double, std::string_view, Blob>;
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

using Args = std::initializer_list<Value>;

// The current row of a running statement. Valid only inside the callback that receives it.
class Row {
public:
    Row(sqlite3_stmt* stmt, const std::unordered_map<std::string, int>* columns) : stmt_(stmt), columns_(columns) {}

    // Index of a column by name; throws DbError when the result has no such column.
    int index(std::string_view name) const;
    int columnCount() const;

    bool isNull(int i) const;
    std::int64_t integer(int i) const;
    double real(int i) const;
    std::string text(int i) const;
    std::optional<std::string> optionalText(int i) const;
    std::vector<std::byte> blob(int i) const;
    std::span<const std::byte> blobView(int i) const;  // valid until the next step

    bool isNull(std::string_view c) const { return isNull(index(c)); }
    std::int64_t integer(std::string_view c) const { return integer(index(c)); }
    double real(std::string_view c) const { return real(index(c)); }
    std::string text(std::string_view c) const { return text(index(c)); }
    std::optional<std::string> optionalText(std::string_view c) const { return optionalText(index(c)); }
    std::vector<std::byte> blob(std::string_view c) const { return blob(index(c)); }
    // SQLite's storage class of the column (SQLITE_INTEGER, SQLITE_TEXT, ...).
    int type(int i) const;

private:
    sqlite3_stmt* stmt_;
    const std::unordered_map<std::string, int>* columns_;
};

struct ConnectionOptions {
    bool readOnly = false;
    int busyTimeoutMs = 5000;
};

// One connection, used by one thread at a time. Opened with foreign keys on and a busy timeout.
class Connection {
public:
    Connection(const std::string& path, ConnectionOptions options = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement to completion, discarding rows.
    void execute(std::string_view sql, Args args = {});
    void execute(std::string_view sql, const std::vector<Value>& args);
    // Runs several ';'-separated statements without arguments (schema scripts).
    void executeScript(const std::string& sql);

    // Calls `onRow` for every result row. The callback returns void, or bool where false stops early.
    template <class F>
    void forEach(std::string_view sql, Args args, F&& onRow) {
        forEachImpl(sql, std::span<const Value>(args.begin(), args.size()), onRow);
    }
    template <class F>
    void forEach(std::string_view sql, const std::vector<Value>& args, F&& onRow) {
        forEachImpl(sql, std::span<const Value>(args), onRow);
    }

    // The first column of the first row as an integer, or none when there is no row.
    std::optional<std::int64_t> scalarInteger(std::string_view sql, Args args = {});

    std::int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(int code) const;

private:
    struct Prepared {
        sqlite3_stmt* stmt = nullptr;
        std::unordered_map<std::string, int> columns;
    };
    Prepared& prepare(std::string_view sql);
    void bindAll(Prepared& p, std::span<const Value> args);
    bool step(Prepared& p);  // true while a row is available
    void reset(Prepared& p);

    template <class F>
    void forEachImpl(std::string_view sql, std::span<const Value> args, F& onRow) {
        Prepared& p = prepare(sql);
        ResetGuard guard{this, &p};
        bindAll(p, args);
        while (step(p)) {
            Row row(p.stmt, &p.columns);
            if constexpr (std::is_same_v<decltype(onRow(row)), bool>) {
                if (!onRow(row)) break;
            } else {
                onRow(row);
            }
        }
    }
    struct ResetGuard {
        Connection* c;
        Prepared* p;
        ~ResetGuard() { c->reset(*p); }
    };

    sqlite3* db_ = nullptr;
    std::string path_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::unique_ptr<Prepared>, TextHash, std::equal_to<>> cache_;
};

}  // namespace ombrel::db
