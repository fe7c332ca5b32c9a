#include "core/index/LeadingHighlight.h"

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string>
#include <memory>
#include <optional>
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

// What the function keeps for one connection: the session under way, if any.
struct ConnectionSlot {
    LeadingHighlight::Session::Parts* session = nullptr;
};

}  // namespace

struct LeadingHighlight::Session::Parts {
    db::Connection* connection = nullptr;
    ConnectionSlot* slot = nullptr;
    BestRanks best;
    sqlite3_blob* text = nullptr;  // the content column of files_fts, moved from row to row

    ~Parts() { sqlite3_blob_close(text); }
};

namespace {

void put32(std::string& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    out.append(bytes, 4);
}

std::uint32_t get32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The answer when the note has no current description, or it does not fit its matches.
constexpr int kNotDescribed = -1;

// The excerpt lines of the current row from its line description: where the runs start and where the lines
// holding "<<" themselves are, the first kMaxExcerpts of both in line order, as (number, offset, length).
int describedExcerpts(const Fts5ExtensionApi* api, Fts5Context* fts, db::Connection& c, std::string_view contentHash,
                      std::string& out) {
    int rc = kNotDescribed;
    c.forEach("SELECT content_hash, lines, marker_lines FROM files_lines WHERE file_id = ?", {api->xRowid(fts)},
              [&](const db::Row& row) {
                  if (row.type(0) != SQLITE_TEXT || row.text(0) != contentHash || row.type(1) != SQLITE_BLOB)
                      return false;
                  const auto linesBlob = row.blobView(1);
                  const NoteLines::Reader lines(
                      std::string_view(reinterpret_cast<const char*>(linesBlob.data()), linesBlob.size()));
                  const auto markersBlob = row.blobView(2);
                  const std::string_view markers(reinterpret_cast<const char*>(markersBlob.data()),
                                                 markersBlob.size());
                  if (!lines.valid()) return false;
                  std::vector<NoteLines::Line> runLines;
                  Runs runs(api, fts);
                  int status = runs.start();
                  for (int first = 0, last = 0; status == SQLITE_OK && runLines.size() < kMaxExcerpts;) {
                      if ((status = runs.next(first, last)) != SQLITE_OK || first < 0) break;
                      const auto line = lines.lineOfToken(static_cast<std::uint32_t>(first));
                      if (!line) return false;  // a match beyond the described text
                      if (runLines.empty() || runLines.back().index != line->index) runLines.push_back(*line);
                  }
                  if (status != SQLITE_OK) {
                      rc = status;
                      return false;
                  }
                  out.clear();
                  std::size_t r = 0, m = 0, chosen = 0;
                  const std::size_t markerCount = NoteLines::markerCount(markers);
                  for (; chosen < kMaxExcerpts && (r < runLines.size() || m < markerCount); ++chosen) {
                      std::optional<NoteLines::Line> line;
                      const auto marker = m < markerCount ? std::optional(NoteLines::markerAt(markers, m)) : std::nullopt;
                      if (r < runLines.size() && (!marker || runLines[r].index <= *marker)) {
                          if (marker && runLines[r].index == *marker) ++m;
                          line = runLines[r++];
                      } else {
                          line = lines.line(*marker);
                          ++m;
                          if (!line) return false;
                      }
                      put32(out, line->index);
                      put32(out, line->byte);
                      put32(out, line->length);
                  }
                  rc = SQLITE_OK;
                  return false;
              });
    return rc;
}

void leadingHighlightRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                         sqlite3_value** argv) {
    if (argc != 1 && argc != 2) {
        sqlite3_result_error(result, "leading_highlight takes the table, the rank and the content hash", -1);
        return;
    }
    auto* slot = static_cast<ConnectionSlot*>(api->xUserData(fts));
    LeadingHighlight::Session::Parts* session = slot ? slot->session : nullptr;
    // A NULL rank (a NaN) sorts first: such a row always counts, and never moves the bar.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        auto* best = session ? &session->best : static_cast<BestRanks*>(api->xGetAuxdata(fts, 0));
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
    if (session && argc == 2 && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
        const std::string_view hash(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                    static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
        std::string lines;
        int rc = SQLITE_OK;
        try {
            rc = describedExcerpts(api, fts, *session->connection, hash, lines);
        } catch (const db::DbError& e) {
            rc = e.code();
        }
        if (rc == SQLITE_OK) {
            sqlite3_result_blob(result, lines.data(), static_cast<int>(lines.size()), SQLITE_TRANSIENT);
            return;
        }
        if (rc != kNotDescribed) {
            sqlite3_result_error_code(result, rc);
            return;
        }
    }
    const char* text = nullptr;
    int length = 0;
    if (int rc = api->xColumnText(fts, kContentColumn, &text, &length); rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    if (!text) return;  // NULL, as highlight() gives
    Highlighter highlight(api, fts, std::string_view(text, static_cast<std::size_t>(length)));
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

// Connections that have leading_highlight, with what the function keeps for each; a connection leaves the map
// when it closes (FTS5 then drops its functions), so a later connection at the same address registers again.
std::mutex registeredMutex;
std::unordered_map<sqlite3*, ConnectionSlot*> registeredConnections;

ConnectionSlot* slotOf(db::Connection& c) {
    sqlite3* db = c.handle();
    std::lock_guard lock(registeredMutex);
    if (auto it = registeredConnections.find(db); it != registeredConnections.end()) return it->second;
    fts5_api* fts5 = TextTokens::api(c);
    auto slot = std::make_unique<ConnectionSlot>();
    const int rc = fts5->xCreateFunction(fts5, LeadingHighlight::kName, slot.get(), &leadingHighlight, [](void* p) {
        // Called from sqlite3_close, which nothing may be thrown through.
        auto* slot = static_cast<ConnectionSlot*>(p);
        try {
            std::lock_guard lock(registeredMutex);
            std::erase_if(registeredConnections, [slot](const auto& entry) { return entry.second == slot; });
        } catch (...) {
        }
        delete slot;
    });
    if (rc != SQLITE_OK) c.fail(rc);
    registeredConnections.emplace(db, slot.get());
    return slot.release();
}

}  // namespace

void LeadingHighlight::ensureRegistered(db::Connection& c) { slotOf(c); }

LeadingHighlight::Session::Session(db::Connection& c) : c_(c), parts_(nullptr) {
    ConnectionSlot* slot = slotOf(c);
    auto parts = std::make_unique<Parts>();
    parts->connection = &c;
    parts->slot = slot;
    slot->session = parts.get();
    parts_ = parts.release();
}

LeadingHighlight::Session::~Session() {
    parts_->slot->session = nullptr;
    delete parts_;
}

std::vector<LeadingHighlight::Line> LeadingHighlight::Session::lines(std::int64_t fileId,
                                                                     std::span<const std::byte> answer) {
    struct Ref {
        std::uint32_t index, byte, length;
    };
    std::vector<Ref> refs;
    const auto* bytes = reinterpret_cast<const unsigned char*>(answer.data());
    for (std::size_t at = 0; at + 12 <= answer.size(); at += 12)
        refs.push_back({get32(bytes + at), get32(bytes + at + 4), get32(bytes + at + 8)});
    std::vector<Line> out;
    if (refs.empty()) return out;
    // The lines are read from the full-text table's stored text, a piece at a time; should that not open, the
    // note's text comes whole through the full-text table.
    sqlite3* db = c_.handle();
    const int rc = parts_->text ? sqlite3_blob_reopen(parts_->text, fileId)
                                : sqlite3_blob_open(db, "main", "files_fts_content", "c1", fileId, 0, &parts_->text);
    if (rc == SQLITE_OK) {
        const auto size = static_cast<std::uint64_t>(sqlite3_blob_bytes(parts_->text));
        for (const auto& ref : refs) {
            if (std::uint64_t{ref.byte} + ref.length > size) throw db::DbError(SQLITE_CORRUPT, "a line lies beyond the note");
            std::string text(ref.length, '\0');
            if (int read = sqlite3_blob_read(parts_->text, text.data(), static_cast<int>(ref.length),
                                             static_cast<int>(ref.byte));
                read != SQLITE_OK)
                c_.fail(read);
            out.push_back({ref.index, std::move(text)});
        }
        return out;
    }
    sqlite3_blob_close(parts_->text);
    parts_->text = nullptr;
    std::optional<std::string> content;
    c_.forEach("SELECT content FROM files_fts WHERE rowid = ?", {fileId},
               [&](const db::Row& row) { content = row.optionalText(0); });
    if (!content) throw db::DbError(SQLITE_CORRUPT, "the note's text is missing");
    for (const auto& ref : refs) {
        if (std::uint64_t{ref.byte} + ref.length > content->size())
            throw db::DbError(SQLITE_CORRUPT, "a line lies beyond the note");
        out.push_back({ref.index, content->substr(ref.byte, ref.length)});
    }
    return out;
}

}  // namespace ombrel
