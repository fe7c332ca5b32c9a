#include "core/index/LeadingHighlight.h"

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <bit>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/Connection.h"
#include "core/index/KeywordSearch.h"
#include "core/index/NoteLines.h"
#include "core/index/TextTokens.h"

namespace ombrel {

namespace {

constexpr int kContentColumn = 1;
constexpr std::size_t kMaxExcerpts = KeywordSearch::kMaxExcerpts;
constexpr std::size_t kMaxContentGroups = KeywordSearch::kMaxContentGroups;

// The set bits of a 16-bit mask. std::popcount becomes a library call on processors without a popcount
// instruction in the baseline this builds for.
inline int bitsSet16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

// The runs of overlapping phrase instances in the content column, which highlight() wraps in one pair of
// markers each, in order, as (first, last) token positions.
class Runs {
public:
    Runs(const Fts5ExtensionApi* api, Fts5Context* fts) : api_(api), fts_(fts) {}

    int start() { return api_->xInstCount(fts_, &count_); }

    // The next run; both -1 at the end.
    int next(int& first, int& last) {
        first = last = -1;
        for (; next_ < count_; ++next_) {
            int phrase = 0, column = 0, offset = 0;
            if (int rc = api_->xInst(fts_, next_, &phrase, &column, &offset); rc != SQLITE_OK) return rc;
            if (column != kContentColumn) continue;
            const int end = offset - 1 + api_->xPhraseSize(fts_, phrase);
            if (first < 0) {
                first = offset;
                last = end;
            } else if (offset <= last) {
                last = std::max(last, end);
            } else {
                break;
            }
        }
        return SQLITE_OK;
    }

private:
    const Fts5ExtensionApi* api_;
    Fts5Context* fts_;
    int count_ = 0, next_ = 0;
};

// One row's highlighting, step for step as SQLite's highlight(): runs of overlapping phrase instances are
// wrapped in one pair of markers, and the text goes out in pieces, each stopping at a NUL byte (printf's
// "%.*s"). Tokenizing stops after the last run (the rest is plain text) or once the kept lines are known.
class Highlighter {
  public:
    Highlighter(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view text)
        : api_(api), fts_(fts), text_(text), runs_(api, fts) {}

    // SQLITE_OK with the text in `out()`, or SQLite's error.
    int run() {
        int rc = runs_.start();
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
        const int tokens = bitsSet16(word & ~(word << 1) & before);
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
        auto& highlight = *static_cast<Highlighter*>(self);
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
    int nextRun() { return runs_.next(runStart_, runEnd_); }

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
    Runs runs_;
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

// What the functions keep for one connection: the session under way, if any.
struct ConnectionSlot {
    LeadingHighlight::Session::Parts* session = nullptr;
};

}  // namespace

struct LeadingHighlight::Session::Parts {
    ConnectionSlot* slot = nullptr;
    BestRanks best;
    // The first token position of every run of the rows excerpt_runs kept, up to kMaxRunsPerRow + 1 per row:
    // per row where its positions lie in `starts`, in the order the rows came (a row seen again counts from
    // its last time). One vector for all rows rather than one each: a search keeps a few hundred.
    struct KeptRow {
        std::int64_t rowId;
        std::uint32_t first, count;
    };
    std::vector<KeptRow> kept;
    // What one_term_runs reads of the table once: its rows and tokens per row (-1 until then).
    std::int64_t rowCount = -1;
    double tokensPerRow = 0;
    std::vector<std::uint32_t> starts;
    bool keptAscending = true;  // the rows came in ascending order, as FTS5 gives them, each once

    const KeptRow* keptRow(std::int64_t rowId) const {
        if (keptAscending) {
            const auto at = std::lower_bound(kept.begin(), kept.end(), rowId,
                                             [](const KeptRow& r, std::int64_t id) { return r.rowId < id; });
            return at != kept.end() && at->rowId == rowId ? &*at : nullptr;
        }
        for (auto at = kept.rbegin(); at != kept.rend(); ++at)
            if (at->rowId == rowId) return &*at;
        return nullptr;
    }
    sqlite3_blob* text = nullptr;  // the content column of files_fts, moved from row to row

    ~Parts() { sqlite3_blob_close(text); }
};

namespace {

// A row with more runs than this finds its excerpts the slow way should the ones kept not make enough lines.
constexpr std::size_t kMaxRunsPerRow = 4096;

// Whether a row of this rank can still be among the statement's best; a NULL rank (a NaN) sorts first, so
// such a row always counts and never moves the bar.
bool rowMayCount(const Fts5ExtensionApi* api, Fts5Context* fts, BestRanks* sessionBest, sqlite3_value* rank,
                 int& rc) {
    if (sqlite3_value_type(rank) == SQLITE_NULL) return true;
    auto* best = sessionBest ? sessionBest : static_cast<BestRanks*>(api->xGetAuxdata(fts, 0));
    if (!best) {
        best = new BestRanks;
        if ((rc = api->xSetAuxdata(fts, best, [](void* p) { delete static_cast<BestRanks*>(p); })) != SQLITE_OK)
            return false;
    }
    return mayBeAmongBest(*best, sqlite3_value_double(rank));
}

ConnectionSlot* slotIn(const Fts5ExtensionApi* api, Fts5Context* fts) {
    return static_cast<ConnectionSlot*>(api->xUserData(fts));
}

void leadingHighlightRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                         sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(result, "leading_highlight takes the table and the rank", -1);
        return;
    }
    const ConnectionSlot* slot = slotIn(api, fts);
    int rc = SQLITE_OK;
    if (!rowMayCount(api, fts, slot && slot->session ? &slot->session->best : nullptr, argv[0], rc)) {
        if (rc != SQLITE_OK) sqlite3_result_error_code(result, rc);
        return;  // NULL
    }
    const char* text = nullptr;
    int length = 0;
    if ((rc = api->xColumnText(fts, kContentColumn, &text, &length)) != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    if (!text) return;  // NULL, as highlight() gives
    Highlighter highlight(api, fts, std::string_view(text, static_cast<std::size_t>(length)));
    if ((rc = highlight.run()) != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    sqlite3_result_text(result, highlight.out().data(), static_cast<int>(highlight.out().size()),
                        SQLITE_TRANSIENT);
}

// Keeps where the current row's runs start.
int keepRuns(const Fts5ExtensionApi* api, Fts5Context* fts, LeadingHighlight::Session::Parts& session) {
    const std::int64_t rowId = api->xRowid(fts);
    if (!session.kept.empty() && session.kept.back().rowId >= rowId) session.keptAscending = false;
    const auto first = static_cast<std::uint32_t>(session.starts.size());
    Runs runs(api, fts);
    int rc = runs.start();
    for (int start = 0, last = 0; rc == SQLITE_OK && session.starts.size() - first <= kMaxRunsPerRow;) {
        if ((rc = runs.next(start, last)) != SQLITE_OK || start < 0) break;
        session.starts.push_back(static_cast<std::uint32_t>(start));
    }
    session.kept.push_back({rowId, first, static_cast<std::uint32_t>(session.starts.size() - first)});
    return rc;
}

void excerptRunsRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                    sqlite3_value** argv) {
    ConnectionSlot* slot = slotIn(api, fts);
    if (argc != 1 || !slot || !slot->session) {
        sqlite3_result_error(result, "excerpt_runs takes the table and the rank, inside a session", -1);
        return;
    }
    LeadingHighlight::Session::Parts& session = *slot->session;
    sqlite3_result_value(result, argv[0]);  // the rank, so that the statement need not compute it twice
    int rc = SQLITE_OK;
    if (!rowMayCount(api, fts, &session.best, argv[0], rc)) {
        if (rc != SQLITE_OK) sqlite3_result_error_code(result, rc);
        return;
    }
    if ((rc = keepRuns(api, fts, session)) != SQLITE_OK) sqlite3_result_error_code(result, rc);
}

// bm25() of a query of one phrase, as FTS5 computes it: -idf * f(k1 + 1) / (f + k1(1 - b + b D / avgdl)), with f
// the phrase's instances in the row, D the row's tokens, avgdl the table's tokens per row and idf from the
// rows holding the phrase. For one phrase those rows are the ones the statement matches, so the statement
// counts them as it goes instead of bm25's second pass over the index; the part before idf is what the row
// gives, and the rank follows once the count is known (LeadingHighlight::oneTermRank).
constexpr double kBm25K1 = 1.2, kBm25B = 0.75;

void oneTermRunsRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                    sqlite3_value**) {
    ConnectionSlot* slot = slotIn(api, fts);
    if (argc != 0 || !slot || !slot->session || api->xPhraseCount(fts) != 1) {
        sqlite3_result_error(result, "one_term_runs takes the table of a one-phrase query, inside a session", -1);
        return;
    }
    LeadingHighlight::Session::Parts& session = *slot->session;
    int rc = SQLITE_OK;
    if (session.rowCount < 0) {
        sqlite3_int64 rows = 0, tokens = 0;
        if ((rc = api->xRowCount(fts, &rows)) == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        session.rowCount = rows;
        session.tokensPerRow = static_cast<double>(tokens) / static_cast<double>(rows);
    }
    int instances = 0, rowTokens = 0;
    if ((rc = api->xInstCount(fts, &instances)) == SQLITE_OK) rc = api->xColumnSize(fts, -1, &rowTokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    // The instances one by one, as bm25 adds them up (each weighs 1.0).
    double f = 0.0;
    for (int i = 0; i < instances; ++i) f += 1.0;
    const double d = static_cast<double>(rowTokens);
    const double part = (f * (kBm25K1 + 1.0)) / (f + kBm25K1 * (1 - kBm25B + kBm25B * d / session.tokensPerRow));
    sqlite3_result_double(result, part);
    // The rank grows as the part shrinks (idf is the same for every row), so the part's negation stands in
    // for the rank among the rows seen so far.
    if (!mayBeAmongBest(session.best, -part)) return;
    if ((rc = keepRuns(api, fts, session)) != SQLITE_OK) sqlite3_result_error_code(result, rc);
}

// SQLite calls these from C: nothing may be thrown through them.
template <void (*Row)(const Fts5ExtensionApi*, Fts5Context*, sqlite3_context*, int, sqlite3_value**)>
void noThrow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc, sqlite3_value** argv) {
    try {
        Row(api, fts, result, argc, argv);
    } catch (...) {
        sqlite3_result_error_nomem(result);
    }
}

// Connections that have the functions, with what they keep for each; a connection leaves the map when it
// closes (FTS5 then drops its functions), so a later connection at the same address registers again.
std::mutex registeredMutex;
std::unordered_map<sqlite3*, ConnectionSlot*> registeredConnections;

ConnectionSlot* slotOf(db::Connection& c) {
    sqlite3* db = c.handle();
    std::lock_guard lock(registeredMutex);
    if (auto it = registeredConnections.find(db); it != registeredConnections.end()) return it->second;
    fts5_api* fts5 = TextTokens::api(c);
    auto slot = std::make_unique<ConnectionSlot>();
    // Called from sqlite3_close, which nothing may be thrown through; the slot goes with the last function.
    const auto forget = [](void* p) {
        auto* slot = static_cast<ConnectionSlot*>(p);
        try {
            std::lock_guard lock(registeredMutex);
            std::erase_if(registeredConnections, [slot](const auto& entry) { return entry.second == slot; });
        } catch (...) {
        }
        delete slot;
    };
    if (int rc = fts5->xCreateFunction(fts5, LeadingHighlight::kName, slot.get(), &noThrow<leadingHighlightRow>,
                                       nullptr);
        rc != SQLITE_OK)
        c.fail(rc);
    if (int rc = fts5->xCreateFunction(fts5, LeadingHighlight::kOneTermRunsName, slot.get(),
                                       &noThrow<oneTermRunsRow>, nullptr);
        rc != SQLITE_OK)
        c.fail(rc);
    if (int rc = fts5->xCreateFunction(fts5, LeadingHighlight::kRunsName, slot.get(), &noThrow<excerptRunsRow>,
                                       forget);
        rc != SQLITE_OK)
        c.fail(rc);
    registeredConnections.emplace(db, slot.get());
    return slot.release();
}

}  // namespace

LeadingHighlight::Session::Session(db::Connection& c) : c_(c), parts_(nullptr) {
    ConnectionSlot* slot = slotOf(c);
    auto parts = std::make_unique<Parts>();
    parts->slot = slot;
    slot->session = parts.get();
    parts_ = parts.release();
}

LeadingHighlight::Session::~Session() {
    parts_->slot->session = nullptr;
    delete parts_;
}

double LeadingHighlight::oneTermRank(double part, std::int64_t rows, std::int64_t matchingRows) {
    // bm25's idf, floored at 1e-6 for a phrase in more than half the rows, then its sum over the one phrase.
    double idf = std::log((rows - matchingRows + 0.5) / (matchingRows + 0.5));
    if (idf <= 0.0) idf = 1e-6;
    double score = 0.0;
    score += idf * part;
    return -1.0 * score;
}

std::int64_t LeadingHighlight::Session::rowCount() const { return parts_->rowCount; }

bool LeadingHighlight::Session::keptRunsOf(std::int64_t rowId) const {
    // Asked right after the row's excerpt_runs, as a rule.
    return (!parts_->kept.empty() && parts_->kept.back().rowId == rowId) || parts_->keptRow(rowId);
}

std::optional<std::vector<LeadingHighlight::Line>> LeadingHighlight::Session::describedLines(
    std::int64_t fileId, std::string_view lines, std::string_view markerLines) {
    const auto* kept = parts_->keptRow(fileId);
    const NoteLines::Reader reader(lines);
    if (!kept || !reader.valid()) return std::nullopt;
    const std::span<const std::uint32_t> starts(parts_->starts.data() + kept->first, kept->count);
    // The lines where runs start, up to the last that can make an excerpt, then the lines holding "<<"
    // themselves: the first kMaxExcerpts of both make the excerpts.
    // At most kMaxExcerpts lines each: kept in place rather than in vectors of their own.
    std::array<NoteLines::Line, kMaxExcerpts> runLines, chosen;
    std::size_t runCount = 0, chosenCount = 0;
    NoteLines::Reader::Cursor cursor(reader);
    for (std::uint32_t position : starts) {
        const auto line = cursor.lineOfToken(position);
        if (!line) return std::nullopt;  // a match beyond the described text
        if (runCount == 0 || runLines[runCount - 1].index != line->index) runLines[runCount++] = *line;
        if (runCount == kMaxExcerpts) break;
    }
    if (runCount < kMaxExcerpts && starts.size() > kMaxRunsPerRow) return std::nullopt;
    const std::size_t markerCount = NoteLines::markerCount(markerLines);
    for (std::size_t r = 0, m = 0; chosenCount < kMaxExcerpts && (r < runCount || m < markerCount);) {
        const bool hasMarker = m < markerCount;
        const std::uint32_t marker = hasMarker ? NoteLines::markerAt(markerLines, m) : 0;
        if (r < runCount && (!hasMarker || runLines[r].index <= marker)) {
            if (hasMarker && runLines[r].index == marker) ++m;
            chosen[chosenCount++] = runLines[r++];
        } else {
            const auto line = reader.line(marker);
            if (!line) return std::nullopt;
            chosen[chosenCount++] = *line;
            ++m;
        }
    }
    return readLines(fileId, std::span<const NoteLines::Line>(chosen.data(), chosenCount));
}

std::vector<LeadingHighlight::Line> LeadingHighlight::Session::readLines(std::int64_t fileId,
                                                                         std::span<const NoteLines::Line> lines) {
    std::vector<Line> out;
    if (lines.empty()) return out;
    out.reserve(lines.size());
    // The lines are read from the full-text table's stored text, a piece at a time; should that not open, the
    // note's text comes whole through the full-text table.
    sqlite3* db = c_.handle();
    const int rc = parts_->text ? sqlite3_blob_reopen(parts_->text, fileId)
                                : sqlite3_blob_open(db, "main", "files_fts_content", "c1", fileId, 0, &parts_->text);
    if (rc == SQLITE_OK) {
        const auto size = static_cast<std::uint64_t>(sqlite3_blob_bytes(parts_->text));
        for (const auto& line : lines) {
            if (std::uint64_t{line.byte} + line.length > size)
                throw db::DbError(SQLITE_CORRUPT, "a line lies beyond the note");
            std::string text(line.length, '\0');
            if (int read = sqlite3_blob_read(parts_->text, text.data(), static_cast<int>(line.length),
                                             static_cast<int>(line.byte));
                read != SQLITE_OK)
                c_.fail(read);
            out.push_back({line.index, std::move(text)});
        }
        return out;
    }
    sqlite3_blob_close(parts_->text);
    parts_->text = nullptr;
    std::optional<std::string> content;
    c_.forEach("SELECT content FROM files_fts WHERE rowid = ?", {fileId},
               [&](const db::Row& row) { content = row.optionalText(0); });
    if (!content) throw db::DbError(SQLITE_CORRUPT, "the note's text is missing");
    for (const auto& line : lines) {
        if (std::uint64_t{line.byte} + line.length > content->size())
            throw db::DbError(SQLITE_CORRUPT, "a line lies beyond the note");
        out.push_back({line.index, content->substr(line.byte, line.length)});
    }
    return out;
}

}  // namespace ombrel
