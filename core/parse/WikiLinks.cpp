#include "core/parse/WikiLinks.h"

#include <cstdint>

namespace ombrel {

namespace {

// Calls `onSpan(open, close)` for every wiki-link as written, where `open` is the first of its opening brackets
// and `close` the first of its closing ones. At an opening pair the run without "]" ends at the first "]" after
// it: the pair opens a wiki-link exactly when a second "]" follows that one. That first "]" is found once for
// all the opening pairs before it.
template <class F>
void forEachSpan(std::u16string_view s, F&& onSpan) {
    const auto n = static_cast<int32_t>(s.size());
    int32_t close = -1;  // the first "]" at or after the last position asked, or n for none
    for (int32_t p = 0; p + 3 < n;) {
        if (s[p] != u'[' || s[p + 1] != u'[') {
            ++p;
            continue;
        }
        if (close < p + 2) {
            close = p + 2;
            while (close < n && s[close] != u']') ++close;
        }
        if (close + 1 >= n) return;  // no "]]" after this pair, nor after any later one
        if (s[close + 1] == u']') {
            onSpan(p, close);
            p = close + 2;
        } else {
            ++p;
        }
    }
}

bool isTargetStop(char16_t c) { return c == u'|' || c == u'#' || c == u'^'; }

// Where the part before a "|" at `bar` ends: before the backslash of an escaped bar ("\|"), the form a table row
// needs, which the preview's parser reads as "|" there and in a paragraph alike.
int32_t endBeforeBar(std::u16string_view s, int32_t start, int32_t bar) {
    return bar > start && s[bar] == u'|' && s[bar - 1] == u'\\' ? bar - 1 : bar;
}

}  // namespace

std::vector<MatchRange> wikiLinkSpans(std::u16string_view text) {
    std::vector<MatchRange> out;
    forEachSpan(text, [&](int32_t open, int32_t close) { out.push_back({open, close + 2}); });
    return out;
}

// Inside a written wiki-link (no "]" between its brackets) the link expression, tried from each opening pair
// in turn, must end at the same closing brackets. Its lazy target can only stop at the first "|", "#" or "^":
// the link exists when what follows from there is empty, "#heading", "#heading|alias" or "|alias", each part
// not empty and the heading without "|". So each opening pair is settled by the first stop after it and the
// first "|" after that, both found by pointers that only move forward.
std::vector<WikiLink> wikiLinks(std::u16string_view s) {
    std::vector<WikiLink> out;
    forEachSpan(s, [&](int32_t open, int32_t close) {
        int32_t stop = -1;  // first of "|", "#", "^" at or after the last position asked, or `close`
        int32_t pipe = -1;  // first "|" at or after the last position asked, or `close`
        auto stopFrom = [&](int32_t from) {
            if (stop < from)
                for (stop = from; stop < close && !isTargetStop(s[stop]);) ++stop;
            return stop;
        };
        auto pipeFrom = [&](int32_t from) {
            if (pipe < from)
                for (pipe = from; pipe < close && s[pipe] != u'|';) ++pipe;
            return pipe;
        };
        for (int32_t r = open; r + 1 < close; ++r) {
            if (s[r] != u'[' || s[r + 1] != u'[') continue;
            const int32_t target = r + 2;
            const int32_t i = stopFrom(target);
            if (i == target) continue;  // an empty target
            const int32_t targetEnd = i < close ? endBeforeBar(s, target, i) : i;
            if (targetEnd == target) continue;
            WikiLink link{{r, close + 2}, {target, targetEnd}, std::nullopt, std::nullopt};
            if (i < close) {
                if (s[i] == u'^') continue;
                if (s[i] == u'|') {
                    if (i + 1 == close) continue;  // an empty alias
                    link.alias = MatchRange{i + 1, close};
                } else {  // "#"
                    const int32_t j = pipeFrom(i + 1);
                    if (j == i + 1) continue;  // an empty heading
                    const int32_t headingEnd = j < close ? endBeforeBar(s, i + 1, j) : j;
                    if (headingEnd == i + 1) continue;
                    link.heading = MatchRange{i + 1, headingEnd};
                    if (j < close) {
                        if (j + 1 == close) continue;  // an empty alias
                        link.alias = MatchRange{j + 1, close};
                    }
                }
            }
            out.push_back(link);
            return;
        }
    });
    return out;
}

}  // namespace ombrel
