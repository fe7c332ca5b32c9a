#include "core/editing/BlockScanners.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "core/editing/TextRange.h"

namespace ombrel::editing {

namespace {

// The line terminators of ICU's "^", "$" and ".".
bool isTerminator(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// ICU's "\s": the White_Space property (no code point outside the BMP has it).
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Calls `f` with every position where "^" matches with line anchors: the start, and every position after a line
// terminator except the end of the text.
template <class F>
void forEachLineStart(std::u16string_view s, F&& f) {
    const std::size_t len = s.size();
    for (std::size_t p = 0; p < len;) {
        f(static_cast<int32_t>(p));
        while (p < len && !isTerminator(s[p])) ++p;
        ++p;
    }
}

// Where a closing line ends when the closing marker stops at `from`: only white space may follow it up to a line
// terminator or the end of the text. -1 when something else follows. The row's "\s*$" would match here too, but
// then run on over any blank lines below.
int32_t closingLineEnd(std::u16string_view s, int32_t from) {
    auto j = static_cast<std::size_t>(from);
    while (j < s.size() && !isTerminator(s[j]) && isSpace(s[j])) ++j;
    return (j == s.size() || isTerminator(s[j])) ? static_cast<int32_t>(j) : -1;
}

struct Closing {
    int32_t start = 0;  // the line start
    int32_t end = 0;    // the end of the closing line
};

// The first closing line that starts at or after `from`.
const Closing* firstClosingFrom(const std::vector<Closing>& closings, int32_t from) {
    auto it = std::lower_bound(closings.begin(), closings.end(), from,
                               [](const Closing& c, int32_t pos) { return c.start < pos; });
    return it == closings.end() ? nullptr : &*it;
}

}  // namespace

std::vector<RowMatch> fencedCodeBlocks(std::u16string_view s, int32_t offset) {
    const int32_t len = textLength(s);
    struct Opener {
        int32_t start = 0, run = 0, lineFeed = 0;
    };
    std::vector<Opener> openers;
    std::unordered_map<int32_t, std::vector<Closing>> closingsByRun;  // a closing line holds exactly `run` marks
    forEachLineStart(s, [&](int32_t p) {
        if (s[p] != u'`') return;
        int32_t q = p;
        while (q < len && s[q] == u'`') ++q;
        if (q - p < 3) return;
        if (int32_t end = closingLineEnd(s, q); end >= 0) closingsByRun[q - p].push_back({p, end});
        // The info text may hold no line terminator: the opening line must end in a line feed.
        int32_t t = q;
        while (t < len && !isTerminator(s[t])) ++t;
        if (t < len && s[t] == u'\n') openers.push_back({p, q - p, t});
    });

    std::vector<RowMatch> out;
    int32_t searchFrom = 0;
    for (const Opener& o : openers) {
        if (o.start < searchFrom) continue;
        // The row's greedy fence gives back one backquote at a time: the longest fence that has a closing line
        // wins, and for it the nearest closing line; the backquotes it gave back belong to the info text.
        for (int32_t k = o.run; k >= 3; --k) {
            auto it = closingsByRun.find(k);
            if (it == closingsByRun.end()) continue;
            const Closing* c = firstClosingFrom(it->second, o.lineFeed + 1);
            if (!c) continue;
            RowMatch m;
            m.rangeCount = 4;
            m.groups[0] = {o.start + offset, c->end + offset};
            m.groups[1] = {o.start + offset, o.start + k + offset};
            m.groups[2] = {o.start + k + offset, o.lineFeed + offset};
            m.groups[3] = {o.lineFeed + 1 + offset, c->start + offset};
            out.push_back(m);
            searchFrom = c->end;
            break;
        }
    }
    return out;
}

std::vector<RowMatch> mathBlocks(std::u16string_view s, int32_t offset) {
    const int32_t len = textLength(s);
    std::vector<int32_t> openers;
    std::vector<Closing> closings;
    forEachLineStart(s, [&](int32_t p) {
        if (p + 1 >= len || s[p] != u'$' || s[p + 1] != u'$') return;
        if (int32_t end = closingLineEnd(s, p + 2); end >= 0) closings.push_back({p, end});
        if (p + 2 < len && s[p + 2] == u'\n') openers.push_back(p);
    });

    std::vector<RowMatch> out;
    int32_t searchFrom = 0;
    for (int32_t p : openers) {
        if (p < searchFrom) continue;
        const Closing* c = firstClosingFrom(closings, p + 3);
        if (!c) break;  // no later opener can close either
        RowMatch m;
        m.rangeCount = 2;
        m.groups[0] = {p + offset, c->end + offset};
        m.groups[1] = {p + 3 + offset, c->start + offset};
        out.push_back(m);
        searchFrom = c->end;
    }
    return out;
}

}  // namespace ombrel::editing
