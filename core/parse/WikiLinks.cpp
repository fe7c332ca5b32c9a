#include "core/parse/WikiLinks.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "core/parse/FrontmatterSupport.h"
#include "core/parse/MarkdownStructure.h"

namespace ombrel {

namespace {

// The ends of a line as the preview's parser reads them: no link crosses one.
bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

// White space as readers trim a target or an alias: tabs and space separators.
bool isBlank(char16_t c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Calls `onSpan(open, close)` for every wiki-link as written, where `open` is the first of its opening brackets
// and `close` the first of its closing ones. At an opening pair the run without "]" or a break (a line break, or
// one of `bars`) ends at the first of them after it: the pair opens a wiki-link exactly when that is a "]" and a
// second "]" follows it. That first stop is found once for all the opening pairs before it; a break stops every
// pair before it.
template <class F>
void forEachSpan(std::u16string_view s, std::span<const int32_t> bars, F&& onSpan) {
    const auto n = static_cast<int32_t>(s.size());
    std::size_t bar = 0;  // the first of `bars` at or after `close`
    // Where no link goes on: a line break or a cell's bar.
    const auto breaksAt = [&](int32_t i) {
        while (bar < bars.size() && bars[bar] < i) ++bar;
        return isLineBreak(s[i]) || (bar < bars.size() && bars[bar] == i);
    };
    int32_t close = -1;  // the first "]" or break at or after the last position asked, or n for none
    for (int32_t p = 0; p + 3 < n;) {
        if (s[p] != u'[' || s[p + 1] != u'[') {
            ++p;
            continue;
        }
        if (close < p + 2) {
            close = p + 2;
            while (close < n && s[close] != u']' && !breaksAt(close)) ++close;
        }
        if (close < n && s[close] != u']') {
            p = close + 1;
            continue;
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

bool isTargetStop(char16_t c) { return c == u'|' || c == u'#' || c == u'^' || c == u'['; }

// Where the part before a "|" at `bar` ends: before the backslash of an escaped bar ("\|"), the form a table row
// needs, which the preview's parser reads as "|" there and in a paragraph alike.
int32_t endBeforeBar(std::u16string_view s, int32_t start, int32_t bar) {
    return bar > start && s[bar] == u'|' && s[bar - 1] == u'\\' ? bar - 1 : bar;
}

}  // namespace

std::vector<MatchRange> wikiLinkSpans(std::u16string_view text, std::span<const int32_t> cellBars) {
    std::vector<MatchRange> out;
    forEachSpan(text, cellBars, [&](int32_t open, int32_t close) { out.push_back({open, close + 2}); });
    return out;
}

// Inside a written wiki-link (no "]" or line break between its brackets) each opening pair in turn is tried, as the
// preview's parser tries them; the first from which a link reads is the link. Its target ends at the first "|",
// "#", "^" or "[" after the pair: the link exists when what follows from there is empty, "#heading",
// "#heading|alias" or "|alias", the target and alias not blank and the heading not empty. So each opening pair is
// settled by the first stop after it and the first "|" after that, both found by pointers that only move forward,
// and an alias (which always ends at the closing brackets) is blank when it starts after the span's last character
// that is not.
std::vector<WikiLink> wikiLinks(std::u16string_view s, std::span<const int32_t> cellBars) {
    std::vector<WikiLink> out;
    const auto blank = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            if (!isBlank(s[i])) return false;
        return true;
    };
    forEachSpan(s, cellBars, [&](int32_t open, int32_t close) {
        int32_t stop = -1;  // first of "|", "#", "^", "[" at or after the last position asked, or `close`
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
        int32_t lastShown = close - 1;  // the last character of the span that is not blank
        while (lastShown > open && isBlank(s[lastShown])) --lastShown;
        for (int32_t r = open; r + 1 < close; ++r) {
            if (s[r] != u'[' || s[r + 1] != u'[') continue;
            const int32_t target = r + 2;
            const int32_t i = stopFrom(target);
            if (i < close && (s[i] == u'^' || s[i] == u'[')) continue;
            const int32_t targetEnd = i < close ? endBeforeBar(s, target, i) : i;
            if (blank(target, targetEnd)) continue;  // empty too
            WikiLink link{{r, close + 2}, {target, targetEnd}, std::nullopt, std::nullopt};
            int32_t aliasStart = -1;
            if (i < close) {
                if (s[i] == u'|') {
                    aliasStart = i + 1;
                } else {  // "#"
                    const int32_t j = pipeFrom(i + 1);
                    if (j == i + 1) continue;  // an empty heading
                    const int32_t headingEnd = j < close ? endBeforeBar(s, i + 1, j) : j;
                    if (headingEnd == i + 1) continue;
                    link.heading = MatchRange{i + 1, headingEnd};
                    if (j < close) aliasStart = j + 1;
                }
            }
            if (aliasStart >= 0) {
                if (lastShown < aliasStart) continue;  // a blank alias
                link.alias = MatchRange{aliasStart, close};
            }
            out.push_back(link);
            return;
        }
    });
    return out;
}

// A table cell ends at an unescaped "|", which the preview's table parser takes before the wiki-link is read: a
// link as written that holds one may cross a cell's end. Only then are the table rows found, and every "|" of a
// row outside its cells' text becomes a bar no link crosses.
std::vector<WikiLink> noteWikiLinks(std::u16string_view text) {
    bool bare = false;
    forEachSpan(text, {}, [&](int32_t open, int32_t close) {
        for (int32_t i = open + 2; i < close && !bare; ++i) bare = text[i] == u'|' && text[i - 1] != u'\\';
    });
    if (!bare) return wikiLinks(text);
    const auto n = static_cast<int32_t>(text.size());
    const MarkdownStructure structure(text, static_cast<int32_t>(FrontmatterSupport::bodyStart(text).value_or(0)));
    const auto& blocks = structure.textBlocks();
    const auto isCell = [&](std::size_t b) {
        return blocks[b].kind == MarkdownStructure::TextBlock::Kind::tableCell ||
               blocks[b].kind == MarkdownStructure::TextBlock::Kind::surplusCell;
    };
    std::vector<int32_t> bars;
    for (std::size_t b = 0; b < blocks.size();) {
        if (!isCell(b)) {
            ++b;
            continue;
        }
        // The cells of one row, in order, and the "|" around them.
        const auto at = static_cast<std::size_t>(blocks[b].range.start);
        const std::size_t feed = at > 0 ? text.rfind(u'\n', at - 1) : std::u16string_view::npos;
        int32_t i = feed == std::u16string_view::npos ? 0 : static_cast<int32_t>(feed) + 1;
        const auto lineEnd = static_cast<int32_t>(std::min(text.find(u'\n', at), text.size()));
        for (; b < blocks.size() && isCell(b) && blocks[b].range.start < lineEnd; ++b) {
            for (; i < blocks[b].range.start; ++i)
                if (text[i] == u'|') bars.push_back(i);
            i = std::max(i, blocks[b].range.end);
        }
        for (; i < std::min(lineEnd, n); ++i)
            if (text[i] == u'|') bars.push_back(i);
    }
    return wikiLinks(text, bars);
}

}  // namespace ombrel
