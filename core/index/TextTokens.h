// Counting the tokens that the full-text table's tokenizer ('porter unicode61') makes of a text, as FTS5
// numbers token positions, without stemming anything: porter keeps one token per unicode61 token, and
// unicode61 separates tokens at every ASCII character other than a letter or a digit. A piece of ASCII letters
// and digits between such separators is one token and is counted here; a piece holding other characters goes
// through the real tokenizer, so the count is FTS5's in every case.
//
// Also a standalone unicode61 tokenizer for counting outside a full-text query (the indexing pass), on an
// in-memory connection of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct sqlite3;
struct fts5_api;
struct Fts5Tokenizer;

namespace ombrel::db {
class Connection;
}

namespace ombrel {

namespace TextTokens {

// Counts the tokens of one piece (a run of bytes without an ASCII separator that holds a non-ASCII byte) into
// `tokens`; returns SQLITE_OK or SQLite's error.
using PieceTokenizer = std::function<int(std::string_view piece, std::int64_t& tokens)>;

// Adds the number of tokens of `text` to `tokens`; returns SQLITE_OK or the piece tokenizer's error.
int count(std::string_view text, const PieceTokenizer& tokenizePiece, std::int64_t& tokens);

// The FTS5 interface of a connection; raises db::DbError, or std::runtime_error when SQLite has no FTS5.
fts5_api* api(db::Connection& c);

}  // namespace TextTokens

// FTS5's unicode61 tokenizer on an in-memory connection of its own. One object per thread: a tokenizer keeps
// scratch space while it runs. Raises db::DbError or std::runtime_error when it cannot be made.
class StandaloneTokenizer {
public:
    StandaloneTokenizer();
    ~StandaloneTokenizer();
    StandaloneTokenizer(const StandaloneTokenizer&) = delete;
    StandaloneTokenizer& operator=(const StandaloneTokenizer&) = delete;

    // A piece tokenizer for TextTokens::count, valid as long as this object.
    TextTokens::PieceTokenizer pieceTokenizer();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace ombrel
