/*
 * Counts the tokens FTS5 would make of a text while calling its tokenizer as seldom as it can. The
 * count walks the bytes once, splits them with a lookup table and hands on just the pieces that
 * hold a non-ASCII byte. StandaloneTokenizer supplies the callback for those from SQLite's own
 * unicode61 module, which it finds through the interface pointer that api fetches.
 */
#include "core/index/TextTokens.h"

#include <sqlite3.h>

#include <array>
#include <stdexcept>

#include "core/db/Connection.h"

namespace ombrel {

namespace {

// The values are bits, so the OR over a piece tells what it holds: 1 is ASCII letters and digits
// alone, 2 or 3 means a non-ASCII byte.
constexpr unsigned char kSeparator = 0, kAsciiWordByte = 1, kOtherByte = 2;
constexpr auto kByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[c] = c >= 0x80 ? kOtherByte
                   : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? kAsciiWordByte
                                                                                                  : kSeparator;
    return kinds;
}();

int countToken(void* tokens, int flags, const char*, int, int, int) {
    // A colocated token shares the position of the one before it, so it must not raise the count.
    if (!(flags & FTS5_TOKEN_COLOCATED)) ++*static_cast<std::int64_t*>(tokens);
    return SQLITE_OK;
}

}  // namespace

int TextTokens::count(std::string_view text, const PieceTokenizer& tokenizePiece, std::int64_t& tokens) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    for (std::size_t at = 0; at < length;) {
        if (kByteKinds[bytes[at]] == kSeparator) {
            ++at;
            continue;
        }
        std::size_t end = at;
        unsigned kinds = 0;
        // In UTF-8 "café-12", the first piece gives 1 | 2 = 3 and goes to the tokenizer; "12"
        // gives 1 and adds one token here.
        for (unsigned kind; end < length && (kind = kByteKinds[bytes[end]]) != kSeparator; ++end) kinds |= kind;
        if (kinds == kAsciiWordByte) {
            ++tokens;
        } else if (int rc = tokenizePiece(text.substr(at, end - at), tokens); rc != SQLITE_OK) {
            return rc;
        }
        at = end;
    }
    return SQLITE_OK;
}

fts5_api* TextTokens::api(db::Connection& c) {
    sqlite3* db = c.handle();
    fts5_api* fts5 = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) c.fail(sqlite3_errcode(db));
    // The step below makes FTS5 store its interface's address in `fts5`, which stays null if it
    // does not.
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&fts5), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!fts5) throw std::runtime_error("FTS5 is not available");
    return fts5;
}

struct StandaloneTokenizer::Parts {
    db::Connection connection{":memory:"};
    fts5_tokenizer module{};
    Fts5Tokenizer* tokenizer = nullptr;
};

StandaloneTokenizer::StandaloneTokenizer() : parts_(std::make_unique<Parts>()) {
    fts5_api* fts5 = TextTokens::api(parts_->connection);
    void* context = nullptr;
    if (int rc = fts5->xFindTokenizer(fts5, "unicode61", &context, &parts_->module); rc != SQLITE_OK)
        parts_->connection.fail(rc);
    if (int rc = parts_->module.xCreate(context, nullptr, 0, &parts_->tokenizer); rc != SQLITE_OK)
        parts_->connection.fail(rc);
}

StandaloneTokenizer::~StandaloneTokenizer() {
    // Deleted while the connection is still open; parts_ closes it after this body.
    if (parts_->tokenizer) parts_->module.xDelete(parts_->tokenizer);
}

TextTokens::PieceTokenizer StandaloneTokenizer::pieceTokenizer() {
    return [parts = parts_.get()](std::string_view piece, std::int64_t& tokens) {
        return parts->module.xTokenize(parts->tokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, piece.data(),
                                       static_cast<int>(piece.size()), &countToken);
    };
}

}  // namespace ombrel
