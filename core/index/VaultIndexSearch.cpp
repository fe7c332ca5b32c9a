// Keyword search over the full-text index: the grouped search with highlighted lines and file-name hits,
// and the flat search with snippets.
#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/index/VaultIndex.h"
#include "core/sys/Text.h"
#include "core/sys/Unicode.h"

namespace ombrel {

namespace {

constexpr std::size_t kMaxExcerpts = 5;
constexpr std::size_t kMaxExcerptCharacters = 200;
constexpr std::size_t kMaxContentGroups = 50;

// ---- leading_highlight(files_fts, rank) ----
// The content column as highlight(files_fts, 1, '<<', '>>') gives it, cut after the kMaxExcerpts-th line
// that holds "<<"; the lines after it never reach an excerpt. highlight() tokenizes the whole text of every
// matching note, the ones the LIMIT then drops included, which made long notes slow to search. Here a note
// that kMaxContentGroups notes already seen beat outright (a strictly smaller rank) gets NULL without its
// text being read, and tokenizing stops once the kept lines are complete.

constexpr int kContentColumn = 1;
constexpr const char* kLeadingHighlight = "leading_highlight";

// One row's highlighting, step for step as SQLite's highlight(): runs of overlapping phrase instances are
// wrapped in one pair of markers, and the text goes out in pieces, each stopping at a NUL byte (printf's
// "%.*s"). Tokenizing stops after the last run (the rest is plain text) or once the kept lines are known.
class LeadingHighlight {
  public:
    LeadingHighlight(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view text)
        : api_(api), fts_(fts), text_(text) {}

    // SQLITE_OK with the text in `out()`, or SQLite's error.
    int run() {
        int rc = api_->xInstCount(fts_, &instanceCount_);
        if (rc == SQLITE_OK) rc = nextRun();
        if (rc == SQLITE_OK && runStart_ >= 0) rc = tokenize();
        if (rc != SQLITE_OK) return rc;
        if (!keptLinesComplete_) appendRest();
        return SQLITE_OK;
    }
    const std::string& out() const { return out_; }

  private:
    // The table's tokenizer (porter over unicode61) puts token boundaries where unicode61 does, and an ASCII
    // character other than a letter or digit always separates tokens there. So the text is cut at those
    // characters: a piece of ASCII letters and digits is one token, found here without the tokenizer's
    // folding and stemming; a piece holding other characters goes through the tokenizer itself.
    int tokenize() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
        const int length = static_cast<int>(text_.size());
        for (int at = 0; at < length && !stopped_;) {
            if (skipPlainAsciiTokens(bytes, length, at)) continue;
            if (kByteKinds[bytes[at]] == kSeparator) {
                ++at;
                continue;
            }
            int end = at;
            unsigned kinds = 0;
            for (unsigned kind; end < length && (kind = kByteKinds[bytes[end]]) != kSeparator; ++end)
                kinds |= kind;
            int rc = SQLITE_OK;
            if (kinds == kAsciiWordByte) {
                // Most tokens neither open nor close a run nor end the kept lines: only counted.
                if (position_ != runStart_ && position_ != runEnd_ &&
                    (lastLineEnd_ < 0 || at <= lastLineEnd_))
                    ++position_;
                else
                    rc = token(0, at, end);
            } else {
                pieceStart_ = at;
                rc = api_->xTokenize(fts_, text_.data() + at, end - at, this, &onPieceToken);
            }
            // The tokenizer may hand our SQLITE_DONE back or turn it into SQLITE_OK.
            if (rc != SQLITE_OK && rc != SQLITE_DONE) return rc;
            at = end;
        }
        return SQLITE_OK;
    }

    // From `at`, the start of a piece or a separator, counts the tokens of the next 16 bytes up to their last
    // separator in one step, when all are ASCII and no token among them matters (opens or closes a run, or
    // lies past the last kept line). Moves `at` past that separator and tells whether it did.
    bool skipPlainAsciiTokens(const unsigned char* bytes, int length, int& at) {
#if defined(__SSE2__)
        if (at + 16 > length) return false;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        if (_mm_movemask_epi8(block) != 0) return false;  // a byte of a non-ASCII character
        const __m128i lower = _mm_or_si128(block, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
        const auto word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
        const unsigned separators = ~word & 0xFFFFu;
        if (separators == 0) return false;
        const int lastSeparator = std::bit_width(separators) - 1;
        const unsigned before = (1u << lastSeparator) - 1;  // bytes before the last separator
        const int tokens = std::popcount(word & ~(word << 1) & before);
        const int nextEvent = runStart_ >= position_ ? runStart_ : runEnd_;
        if (position_ + tokens > nextEvent || (lastLineEnd_ >= 0 && lastLineEnd_ < at + lastSeparator))
            return false;
        position_ += tokens;
        at += lastSeparator + 1;
        return true;
#else
        (void)bytes, (void)length, (void)at;
        return false;
#endif
    }

    static constexpr unsigned char kSeparator = 0, kAsciiWordByte = 1, kOtherByte = 2;
    static constexpr auto kByteKinds = [] {
        std::array<unsigned char, 256> kinds{};
        for (int c = 0; c < 256; ++c)
            kinds[c] = c >= 0x80 ? kOtherByte
                       : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                           ? kAsciiWordByte
                           : kSeparator;
        return kinds;
    }();

    static int onPieceToken(void* self, int flags, const char*, int, int start, int end) {
        auto& highlight = *static_cast<LeadingHighlight*>(self);
        return highlight.token(flags, highlight.pieceStart_ + start, highlight.pieceStart_ + end);
    }

    int token(int flags, int start, int end) {
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        const int position = position_++;
        // The last kept line ends before this token, so no marker can fall into it any more.
        if (lastLineEnd_ >= 0 && start > lastLineEnd_) {
            append(lastLineEnd_);
            keptLinesComplete_ = true;
            return stop();
        }
        if (position == runStart_) {
            append(start);
            if (countLines()) return stop();
            out_ += "<<";
            countLines();
        }
        if (position == runEnd_) {
            append(end);
            out_ += ">>";
            if (countLines()) return stop();
            if (int rc = nextRun(); rc != SQLITE_OK) return rc;
            if (runStart_ < 0) return stop();  // the rest is plain text
        }
        return SQLITE_OK;
    }

    int stop() {
        stopped_ = true;
        return SQLITE_DONE;
    }

    // The next run of overlapping instances in the content column (token positions, inclusive); -1 at the
    // end.
    int nextRun() {
        runStart_ = runEnd_ = -1;
        for (; nextInstance_ < instanceCount_; ++nextInstance_) {
            int phrase = 0, column = 0, offset = 0;
            if (int rc = api_->xInst(fts_, nextInstance_, &phrase, &column, &offset); rc != SQLITE_OK)
                return rc;
            if (column != kContentColumn) continue;
            const int end = offset - 1 + api_->xPhraseSize(fts_, phrase);
            if (runStart_ < 0) {
                runStart_ = offset;
                runEnd_ = end;
            } else if (offset <= runEnd_) {
                runEnd_ = std::max(runEnd_, end);
            } else {
                break;
            }
        }
        return SQLITE_OK;
    }

    // The text from the last piece's end up to `to` (a negative length means up to the NUL, as in printf).
    void append(int to) {
        std::string_view piece = text_.substr(static_cast<std::size_t>(offset_));
        if (to >= offset_) piece = piece.substr(0, static_cast<std::size_t>(to - offset_));
        out_.append(piece.substr(0, piece.find('\0')));
        offset_ = to;
    }

    // After the last run the rest of the text goes out as one piece. Only its lines up to the last one that
    // still makes an excerpt (it holds "<<") are kept: the lines after it would change nothing.
    void appendRest() {
        std::string_view rest = text_.substr(std::min(static_cast<std::size_t>(offset_), text_.size()));
        rest = rest.substr(0, rest.find('\0'));
        std::size_t kept = 0, lines = markedLines_;
        if (out_.find("<<", lineStart_) != std::string::npos) {  // the unfinished line gives one
            kept = std::min(rest.find('\n'), rest.size());
            ++lines;
        }
        for (std::size_t from = kept; lines < kMaxExcerpts; ++lines) {
            const std::size_t marker = rest.find("<<", from);
            if (marker == std::string_view::npos) break;
            kept = from = std::min(rest.find('\n', marker), rest.size());
        }
        out_.append(rest.substr(0, kept));
    }

    // Counts the finished lines of the output that hold "<<". True when kMaxExcerpts are there: the output is
    // then cut after the last. When the unfinished line would be the last kept one, notes where it ends in
    // the text (unless a NUL byte comes first, which would end the piece early).
    bool countLines() {
        for (std::size_t end; (end = out_.find('\n', scanned_)) != std::string::npos;) {
            scanned_ = end + 1;
            if (std::string_view(out_).substr(lineStart_, end - lineStart_).find("<<") !=
                    std::string_view::npos &&
                ++markedLines_ == kMaxExcerpts) {
                out_.resize(end);
                keptLinesComplete_ = true;
                return true;
            }
            lineStart_ = end + 1;
        }
        scanned_ = out_.size();
        lastLineEnd_ = -1;
        if (markedLines_ + 1 == kMaxExcerpts &&
            std::string_view(out_).substr(lineStart_).find("<<") != std::string_view::npos) {
            const auto rest = text_.substr(static_cast<std::size_t>(offset_));
            const auto end = rest.find('\n');
            if (end != std::string_view::npos && rest.substr(0, end).find('\0') == std::string_view::npos)
                lastLineEnd_ = offset_ + static_cast<int>(end);
        }
        return false;
    }

    const Fts5ExtensionApi* api_;
    Fts5Context* fts_;
    std::string_view text_;
    int instanceCount_ = 0, nextInstance_ = 0;
    int runStart_ = -1, runEnd_ = -1;
    int position_ = 0, offset_ = 0;
    int pieceStart_ = 0;  // offset of the piece the tokenizer is given
    bool stopped_ = false;
    std::string out_;
    std::size_t lineStart_ = 0, scanned_ = 0, markedLines_ = 0;
    int lastLineEnd_ = -1;  // where the last kept line ends in the text, once known
    bool keptLinesComplete_ = false;
};

// The kMaxContentGroups smallest ranks among the rows of one statement so far (largest on top).
using BestRanks = std::priority_queue<double>;

// Whether a row of rank `rank` can still be among the best; records its rank.
bool mayBeAmongBest(BestRanks& best, double rank) {
    if (best.size() < kMaxContentGroups) {
        best.push(rank);
        return true;
    }
    if (rank > best.top()) return false;
    if (rank < best.top()) {
        best.pop();
        best.push(rank);
    }
    return true;
}

void leadingHighlightRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                         sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(result, "leading_highlight takes the table and the rank", -1);
        return;
    }
    // A NULL rank (a NaN) sorts first: such a row always counts, and never moves the bar.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        auto* best = static_cast<BestRanks*>(api->xGetAuxdata(fts, 0));
        if (!best) {
            best = new BestRanks;
            if (int rc = api->xSetAuxdata(fts, best, [](void* p) { delete static_cast<BestRanks*>(p); });
                rc != SQLITE_OK) {
                sqlite3_result_error_code(result, rc);
                return;
            }
        }
        if (!mayBeAmongBest(*best, sqlite3_value_double(argv[0]))) return;  // NULL
    }
    const char* text = nullptr;
    int length = 0;
    if (int rc = api->xColumnText(fts, kContentColumn, &text, &length); rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    if (!text) return;  // NULL, as highlight() gives
    LeadingHighlight highlight(api, fts, std::string_view(text, static_cast<std::size_t>(length)));
    if (int rc = highlight.run(); rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    sqlite3_result_text(result, highlight.out().data(), static_cast<int>(highlight.out().size()),
                        SQLITE_TRANSIENT);
}

// SQLite calls this from C: nothing may be thrown through it.
void leadingHighlight(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                      sqlite3_value** argv) {
    try {
        leadingHighlightRow(api, fts, result, argc, argv);
    } catch (...) {
        sqlite3_result_error_nomem(result);
    }
}

// Connections that have leading_highlight; a connection leaves the set when it closes (FTS5 then drops its
// functions), so a later connection at the same address registers again.
std::mutex registeredMutex;
std::unordered_set<sqlite3*> registeredConnections;

void ensureLeadingHighlight(db::Connection& c) {
    sqlite3* db = c.handle();
    std::lock_guard lock(registeredMutex);
    if (registeredConnections.contains(db)) return;
    fts5_api* fts5 = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        c.fail(sqlite3_errcode(db));
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&fts5), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (!fts5) throw std::runtime_error("FTS5 is not available");
    const int rc =
        fts5->xCreateFunction(fts5, kLeadingHighlight, db, &leadingHighlight, [](void* connection) {
            try {
                std::lock_guard lock(registeredMutex);
                registeredConnections.erase(static_cast<sqlite3*>(connection));
            } catch (...) {
                // called from sqlite3_close: nothing may be thrown through it
            }
        });
    if (rc != SQLITE_OK) c.fail(rc);
    registeredConnections.insert(db);
}

// Pieces of `s` between runs of white space (tab and space separators; line feeds are not white space here).
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t wordStart = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c >= 0 && text::isWhitespace(static_cast<char32_t>(c))) {
            if (at > wordStart) out.push_back(s.substr(wordStart, at - wordStart));
            wordStart = i;
        }
    }
    if (length > wordStart) out.push_back(s.substr(wordStart));
    return out;
}

std::string replacingAll(std::string s, std::string_view what, std::string_view with) {
    for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
        s.replace(at, what.size(), with);
    return s;
}

// A LIKE pattern that finds `term` anywhere, the term's own wildcards and escapes taken literally.
std::string containsPattern(std::string_view term) {
    std::string pattern = "%";
    for (char c : term) {
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

struct FtsQuery {
    std::vector<std::string> parts;
    std::vector<std::string> terms;  // lower-cased, same order as the parts
};

// Phrases are the stretches `"x…"` (at least one character between the quotes), found left to right; they
// are cut out with nothing in their place and every remaining word becomes a prefix part.
FtsQuery groupedQuery(std::string_view query) {
    FtsQuery phrases, prefixes;
    std::string rest;
    std::size_t copiedUpTo = 0;
    for (std::size_t open = query.find('"'); open != std::string_view::npos;) {
        const std::size_t close = query.find('"', open + 1);
        if (close == std::string_view::npos) break;
        if (close == open + 1) {  // "" holds no phrase; the second quote may open one
            open = close;
            continue;
        }
        const auto phrase = query.substr(open + 1, close - open - 1);
        phrases.parts.push_back(text::doubleQuoted(phrase));
        phrases.terms.push_back(text::lowercased(phrase));
        rest.append(query.substr(copiedUpTo, open - copiedUpTo));
        copiedUpTo = close + 1;
        open = query.find('"', copiedUpTo);
    }
    rest.append(query.substr(copiedUpTo));

    for (auto word : words(rest)) {
        prefixes.parts.push_back(text::doubleQuoted(word) + "*");
        prefixes.terms.push_back(text::lowercased(word));
    }
    phrases.parts.insert(phrases.parts.end(), prefixes.parts.begin(), prefixes.parts.end());
    phrases.terms.insert(phrases.terms.end(), prefixes.terms.begin(), prefixes.terms.end());
    return phrases;
}

std::size_t codePointCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// A code point of grapheme break class Other or Control is a character on its own: no rule joins it to a
// neighbour of those classes. When the first `count` + 1 code points are all such, the first `count`
// characters end where the first `count` code points do; this finds that end without a break iterator
// (lines with an em dash or curly quotes are common). Nothing when another class or a bad byte comes first.
std::optional<std::size_t> simpleCharactersEnd(std::string_view s, std::size_t count) {
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t at = 0, end = 0;
    for (std::size_t seen = 0; seen <= count; ++seen) {
        if (seen == count) end = at;
        UChar32 c = 0;
        U8_NEXT(s.data(), at, length, c);
        if (c < 0) return std::nullopt;
        const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL) return std::nullopt;
        if (at == length) return seen < count ? s.size() : static_cast<std::size_t>(end);
    }
    return static_cast<std::size_t>(end);
}

std::string firstCharacters(std::string s, std::size_t count) {
    if (s.size() <= count) return s;  // never more characters than bytes
    // Between two ASCII characters other than CR LF (and a line holds no LF) there is always a boundary.
    if (std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(count) + 1,
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        s.resize(count);
        return s;
    }
    if (const auto cut = simpleCharactersEnd(s, count)) {
        s.resize(*cut);
        return s;
    }
    // Cluster boundaries inside a prefix are those of the whole text (only its end may differ), so a growing
    // prefix is enough to find where the first `count` characters end.
    for (std::size_t prefix = 4 * (count + 1);; prefix *= 2) {
        while (prefix < s.size() && (static_cast<unsigned char>(s[prefix]) & 0xC0) == 0x80) ++prefix;
        const auto bounds = sys::graphemeBoundaries(std::string_view(s).substr(0, prefix));
        if (bounds.size() > count + 1) {
            s.resize(bounds[count]);
            return s;
        }
        if (prefix >= s.size()) return s;
    }
}

// The highlighted lines, numbered from 1, markers removed; lines of the note that hold "<<" themselves count.
std::vector<MatchExcerpt> excerpts(std::string_view highlighted) {
    std::vector<MatchExcerpt> out;
    std::size_t start = 0;
    for (std::int64_t index = 0; out.size() < kMaxExcerpts && start <= highlighted.size(); ++index) {
        std::size_t end = highlighted.find('\n', start);
        if (end == std::string_view::npos) end = highlighted.size();
        const auto line = highlighted.substr(start, end - start);
        if (line.find("<<") != std::string_view::npos) {
            auto plain = replacingAll(replacingAll(std::string(line), "<<", ""), ">>", "");
            out.push_back({index + 1, firstCharacters(std::move(plain), kMaxExcerptCharacters)});
        }
        start = end + 1;
    }
    return out;
}

// The collator for paths in the user's order without regard to case. Making one costs more than sorting a
// search's groups, so each thread keeps the one for the locale it last saw.
const icu::Collator& pathCollator() {
    // Under the C locale ICU picks en_US_POSIX, whose order is by code point with case first: use the root
    // order there, so that case is still ignored.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    thread_local std::string madeFor;
    thread_local std::unique_ptr<icu::Collator> collator;
    if (!collator || madeFor != locale.getName()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) throw std::runtime_error("no collator for the current locale");
        made->setStrength(icu::Collator::SECONDARY);
        collator = std::move(made);
        madeFor = locale.getName();
    }
    return *collator;
}

// Notes whose name holds a term first, then by bm25, then by path in the user's order without regard to case.
void sortGroups(std::vector<SearchFileGroup>& groups) {
    if (groups.size() < 2) return;
    const icu::Collator& collator = pathCollator();
    const auto pathOrder = [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator.compareUTF8(a, b, s) == UCOL_LESS;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const SearchFileGroup& a, const SearchFileGroup& b) {
        if (a.matchesFilename != b.matchesFilename) return a.matchesFilename;
        if (a.relevanceRank != b.relevanceRank) return a.relevanceRank < b.relevanceRank;
        return pathOrder(a.file.path, b.file.path);
    });
}

}  // namespace

std::vector<SearchFileGroup> VaultIndex::groupedSearch(std::string_view query) const {
    try {
        const std::string valid = sys::toValidUtf8(query);
        const auto trimmed = text::trimWhitespace(valid);
        if (trimmed.empty()) return {};
        const auto fts = groupedQuery(trimmed);
        if (fts.parts.empty()) return {};
        const std::string ftsQuery = joined(fts.parts);
        return dbPool_->read([&](db::Connection& c) { return groupedSearch(c, ftsQuery, fts.terms); });
    } catch (...) {
        return {};
    }
}

std::vector<SearchFileGroup> VaultIndex::groupedSearch(db::Connection& c, const std::string& ftsQuery,
                                                       const std::vector<std::string>& terms) const {
    std::vector<SearchFileGroup> groups;
    std::unordered_map<std::int64_t, std::size_t> groupOfFile;
    const auto nameHoldsTerm = [&](const std::string& filename) {
        const auto lower = text::lowercased(filename);
        return std::any_of(terms.begin(), terms.end(),
                           [&](const std::string& t) { return lower.find(t) != std::string::npos; });
    };

    static const std::string contentStatement =
        "SELECT f.*, leading_highlight(files_fts, bm25(files_fts)) AS highlighted_content, bm25(files_fts) "
        "AS rank\n"
        "FROM files_fts\nJOIN files f ON f.id = files_fts.rowid\nWHERE files_fts MATCH ?\n"
        "ORDER BY bm25(files_fts)\nLIMIT " +
        std::to_string(kMaxContentGroups);
    ensureLeadingHighlight(c);
    c.forEach(contentStatement, {ftsQuery}, [&](const db::Row& row) {
        SearchFileGroup g;
        g.file = IndexedFile::fromRow(row);
        g.vaultRootURL = rootURL_;
        g.matchesFilename = nameHoldsTerm(g.file.filename);
        g.relevanceRank = row.isNull("rank") ? SearchFileGroup::kNameOnlyRank : row.real("rank");
        g.excerpts = excerpts(row.optionalText("highlighted_content").value_or(""));
        groupOfFile.emplace(g.file.id, groups.size());
        groups.push_back(std::move(g));
    });

    for (const auto& term : terms) {
        for (auto& file : filesWithNameContaining(c, term)) {
            if (groupOfFile.contains(file.id)) continue;
            groupOfFile.emplace(file.id, groups.size());
            groups.push_back({std::move(file), rootURL_, true, SearchFileGroup::kNameOnlyRank, {}});
        }
    }

    sortGroups(groups);
    return groups;
}

std::vector<IndexedFile> VaultIndex::filesWithNameContaining(db::Connection& c, std::string_view term) {
    // SQLite's LIKE ignores ASCII case and nothing more, exactly what LOWER() on both sides would add, so the
    // name is compared as stored: calling LOWER() on every row made this scan four times slower.
    const std::string pattern = containsPattern(term);
    std::vector<IndexedFile> files;
    const auto add = [&](const db::Row& row) { files.push_back(IndexedFile::fromRow(row)); };
    // The trigram index offers every name holding the term's three-character pieces in a row (its case
    // folding covers LIKE's), in row order; LIKE then decides exactly as the scan would. A term too short for
    // a trigram, or a pattern LIKE refuses (which must fail as the scan fails), takes the scan. The pattern
    // is given as `? || ''`: a bare parameter on the right of LIKE makes SQLite prepare the statement again
    // for every new value (to plan with it), which cost more than the search itself.
    const bool likeAccepts =
        pattern.size() <= static_cast<std::size_t>(sqlite3_limit(c.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
    if (likeAccepts && codePointCount(term) >= 3) {
        c.forEach(
            "SELECT f.* FROM files_name_trigram\nJOIN files f ON f.id = files_name_trigram.rowid\n"
            "WHERE files_name_trigram MATCH ? AND f.filename LIKE ? || '' ESCAPE '\\'\n"
            "ORDER BY files_name_trigram.rowid\nLIMIT 20",
            {text::doubleQuoted(term), pattern}, add);
    } else {
        c.forEach("SELECT * FROM files\nWHERE filename LIKE ? || '' ESCAPE '\\'\nLIMIT 20", {pattern}, add);
    }
    return files;
}

std::vector<SearchResult> VaultIndex::search(std::string_view query) const {
    try {
        if (query.empty()) return {};
        std::vector<std::string> parts;
        const std::string valid = sys::toValidUtf8(query);
        for (auto piece : words(valid)) parts.push_back(text::doubleQuoted(piece) + "*");
        if (parts.empty()) return {};
        const std::string ftsQuery = joined(parts);
        return dbPool_->read([&](db::Connection& c) { return searchSnippets(c, ftsQuery); });
    } catch (...) {
        return {};
    }
}

std::vector<SearchResult> VaultIndex::searchSnippets(db::Connection& c, const std::string& ftsQuery) {
    std::vector<SearchResult> results;
    c.forEach(
        "SELECT f.*, snippet(files_fts, 1, '<b>', '</b>', '…', 32) AS snippet\nFROM files_fts\n"
        "JOIN files f ON f.id = files_fts.rowid\nWHERE files_fts MATCH ?\nORDER BY bm25(files_fts)\nLIMIT 50",
        {ftsQuery}, [&](const db::Row& row) {
            results.push_back({IndexedFile::fromRow(row), row.optionalText("snippet").value_or("")});
        });
    return results;
}

}  // namespace ombrel
