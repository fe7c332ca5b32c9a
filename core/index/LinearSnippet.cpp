#include "core/index/LinearSnippet.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/db/Connection.h"
#include "core/index/TextTokens.h"

namespace ombrel {

namespace {

// One phrase hit in the snippet's column, in FTS5's instance order (by token offset, then phrase).
struct Hit {
    int offset = 0;
    int phrase = 0;
    int size = 0;  // tokens of the phrase
};

// The hits whose offsets lie in [start, end), for windows whose starts and ends only move forward. The score
// is snippet()'s: 1,000 for the first hit of each phrase, 1 for every further one.
class Window {
public:
    Window(const std::vector<Hit>& hits, int phrases) : hits_(hits), counts_(static_cast<std::size_t>(phrases)) {}

    void moveTo(std::int64_t start, std::int64_t end) {
        for (; hi_ < hits_.size() && hits_[hi_].offset < end; ++hi_)
            if (counts_[static_cast<std::size_t>(hits_[hi_].phrase)]++ == 0) ++distinct_;
        for (; lo_ < hi_ && hits_[lo_].offset < start; ++lo_)
            if (--counts_[static_cast<std::size_t>(hits_[lo_].phrase)] == 0) --distinct_;
    }
    int score() const { return 999 * distinct_ + static_cast<int>(hi_ - lo_); }
    bool empty() const { return lo_ == hi_; }
    int first() const { return hits_[lo_].offset; }
    int lastEnd() const { return hits_[hi_ - 1].offset + hits_[hi_ - 1].size; }

private:
    const std::vector<Hit>& hits_;
    std::vector<int> counts_;
    std::size_t lo_ = 0, hi_ = 0;
    int distinct_ = 0;
};

// The token positions that start a sentence: the first token, and every token after white space that follows
// "." or ":".
struct SentenceStarts {
    const char* text = nullptr;
    int position = 0;
    std::vector<int> starts;

    static int onToken(void* self, int flags, const char*, int, int start, int) {
        auto& s = *static_cast<SentenceStarts*>(self);
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        if (s.position == 0) {
            s.starts.push_back(0);
        } else {
            int i = start - 1;
            char c = 0;
            for (; i >= 0; --i) {
                c = s.text[i];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            }
            if (i != start - 1 && (c == '.' || c == ':')) s.starts.push_back(s.position);
        }
        ++s.position;
        return SQLITE_OK;
    }
};

// The runs of overlapping hits, in order, as first and last token.
class Runs {
public:
    explicit Runs(const std::vector<Hit>& hits) : hits_(hits) { next(); }
    int start = -1, end = -1;
    void next() {
        start = end = -1;
        for (; at_ < hits_.size(); ++at_) {
            const Hit& h = hits_[at_];
            const int last = h.offset - 1 + h.size;
            if (start < 0) {
                start = h.offset;
                end = last;
            } else if (h.offset <= end) {
                end = std::max(end, last);
            } else {
                break;
            }
        }
    }

private:
    const std::vector<Hit>& hits_;
    std::size_t at_ = 0;
};

// The window's text with its runs marked, as snippet() writes it: each piece copied stops at a NUL byte, as
// printf's "%.*s" does, and a negative length copies to the text's end.
struct Marker {
    const char* text = nullptr;
    int length = 0;
    const char* open = "";
    const char* close = "";
    int rangeStart = 0, rangeEnd = 0;
    Runs* runs = nullptr;
    int position = 0;
    int copied = 0;
    bool isOpen = false;
    std::string out;

    void append(const char* z, int n) {
        if (!z) return;
        const std::size_t limit = n < 0 ? std::strlen(z) : static_cast<std::size_t>(n);
        out.append(z, ::strnlen(z, limit));
    }
    void appendText(int from, int to) { append(text + from, to - from); }

    static int onToken(void* self, int flags, const char*, int, int start, int end) {
        auto& m = *static_cast<Marker*>(self);
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        const int position = m.position++;
        if (position < m.rangeStart) return SQLITE_OK;
        if (position > m.rangeEnd) return SQLITE_DONE;  // nothing after the window changes the text
        Runs& runs = *m.runs;
        if (m.rangeStart && position == m.rangeStart) m.copied = start;
        if (m.isOpen && (position <= runs.start || runs.start < 0) && start > m.copied) {
            m.append(m.close, -1);
            m.isOpen = false;
        }
        if (position == runs.start && !m.isOpen) {
            m.appendText(m.copied, start);
            m.append(m.open, -1);
            m.copied = start;
            m.isOpen = true;
        }
        if (position == runs.end) {
            if (!m.isOpen) {
                m.append(m.open, -1);
                m.isOpen = true;
            }
            m.appendText(m.copied, end);
            m.copied = end;
            runs.next();
        }
        if (position == m.rangeEnd) {
            if (m.isOpen) {
                if (runs.start >= 0 && position >= runs.start) {
                    m.appendText(m.copied, end);
                    m.copied = end;
                }
                m.append(m.close, -1);
                m.isOpen = false;
            }
            m.appendText(m.copied, end);
            m.copied = end;
        }
        return SQLITE_OK;
    }
};

const char* textOrEmpty(sqlite3_value* v) {
    const auto* z = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return z ? z : "";
}

// Runs `tokenize`, taking our own SQLITE_DONE (handed back or turned into SQLITE_OK) as success.
int tokenized(int rc) { return rc == SQLITE_DONE ? SQLITE_OK : rc; }

int snippetRow(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc, sqlite3_value** argv) {
    if (argc != 5) {
        sqlite3_result_error(result, "wrong number of arguments to function linear_snippet()", -1);
        return SQLITE_OK;
    }
    const int column = sqlite3_value_int(argv[0]);
    if (column < 0 || column >= api->xColumnCount(fts)) {
        sqlite3_result_error(result, "linear_snippet() takes one column of the table", -1);
        return SQLITE_OK;
    }
    Marker marker;
    marker.open = textOrEmpty(argv[1]);
    marker.close = textOrEmpty(argv[2]);
    const char* ellipsis = textOrEmpty(argv[3]);
    const int tokens = sqlite3_value_int(argv[4]);
    if (tokens < 1) {
        sqlite3_result_error(result, "linear_snippet() takes a window of at least one token", -1);
        return SQLITE_OK;
    }

    int rc = SQLITE_OK;
    int instances = 0;
    if ((rc = api->xInstCount(fts, &instances)) != SQLITE_OK) return rc;
    std::vector<Hit> hits;
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, col = 0, offset = 0;
        if ((rc = api->xInst(fts, i, &phrase, &col, &offset)) != SQLITE_OK) return rc;
        if (col == column) hits.push_back({offset, phrase, api->xPhraseSize(fts, phrase)});
    }

    const char* text = nullptr;
    int length = 0;
    if ((rc = api->xColumnText(fts, column, &text, &length)) != SQLITE_OK) return rc;
    int docSize = 0;
    if ((rc = api->xColumnSize(fts, column, &docSize)) != SQLITE_OK) return rc;
    // Sentence starts only count when the column is longer than the window.
    SentenceStarts sentences;
    if (text && docSize > tokens) {
        sentences.text = text;
        if ((rc = api->xTokenize(fts, text, length, &sentences, &SentenceStarts::onToken)) != SQLITE_OK) return rc;
    }

    int bestScore = 0, bestStart = 0;
    const int phrases = api->xPhraseCount(fts);
    Window atHit(hits, phrases), atSentence(hits, phrases);
    std::size_t sentence = 0;
    for (const Hit& hit : hits) {
        if (hit.offset > docSize) return SQLITE_CORRUPT_VTAB;
        atHit.moveTo(hit.offset, std::int64_t{hit.offset} + tokens);
        if (!atHit.empty() && atHit.score() > bestScore) {
            bestScore = atHit.score();
            const int first = atHit.first();
            std::int64_t start = first - (tokens - (atHit.lastEnd() - first)) / 2;
            if (start + tokens > docSize) start = docSize - tokens;
            if (start < 0) start = 0;
            bestStart = static_cast<int>(start);
        }
        if (sentences.starts.empty()) continue;
        // The last sentence start at or before the hit; one before it gets a window of its own.
        while (sentence + 1 < sentences.starts.size() && sentences.starts[sentence + 1] <= hit.offset) ++sentence;
        const int sentenceStart = sentences.starts[sentence];
        if (sentenceStart >= hit.offset) continue;
        atSentence.moveTo(sentenceStart, std::int64_t{sentenceStart} + tokens);
        const int score = (atSentence.empty() ? 0 : atSentence.score()) + (sentenceStart == 0 ? 120 : 100);
        if (score > bestScore) {
            bestScore = score;
            bestStart = sentenceStart;
        }
    }

    if (!text) return SQLITE_OK;  // NULL, as snippet() gives
    Runs runs(hits);
    marker.text = text;
    marker.length = length;
    marker.runs = &runs;
    marker.rangeStart = bestStart;
    marker.rangeEnd = bestStart + tokens - 1;
    if (bestStart > 0) marker.append(ellipsis, -1);
    while (runs.start >= 0 && runs.start < bestStart) runs.next();
    if ((rc = tokenized(api->xTokenize(fts, text, length, &marker, &Marker::onToken))) != SQLITE_OK) return rc;
    if (marker.isOpen) marker.append(marker.close, -1);
    if (marker.rangeEnd >= docSize - 1) marker.appendText(marker.copied, length);
    else marker.append(ellipsis, -1);
    sqlite3_result_text(result, marker.out.c_str(), -1, SQLITE_TRANSIENT);
    return SQLITE_OK;
}

// SQLite calls this from C: nothing may be thrown through it.
void snippetFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                     sqlite3_value** argv) {
    try {
        if (int rc = snippetRow(api, fts, result, argc, argv); rc != SQLITE_OK) sqlite3_result_error_code(result, rc);
    } catch (...) {
        sqlite3_result_error_nomem(result);
    }
}

// Connections that have the function; one leaves the set when it closes (FTS5 then drops its functions).
std::mutex registeredMutex;
std::unordered_set<sqlite3*> registered;

}  // namespace

void LinearSnippet::registerOn(db::Connection& c) {
    sqlite3* db = c.handle();
    std::lock_guard lock(registeredMutex);
    if (registered.contains(db)) return;
    fts5_api* fts5 = TextTokens::api(c);
    // Called from sqlite3_close, which nothing may be thrown through.
    const auto forget = [](void* p) {
        try {
            std::lock_guard lock(registeredMutex);
            registered.erase(static_cast<sqlite3*>(p));
        } catch (...) {
        }
    };
    if (int rc = fts5->xCreateFunction(fts5, kName, db, &snippetFunction, forget); rc != SQLITE_OK) c.fail(rc);
    registered.insert(db);
}

}  // namespace ombrel
