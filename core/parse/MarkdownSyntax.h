// The pieces of CommonMark's grammar that the block scan and the code-span scan of MarkdownStructure share,
// read as the preview's parser (cmark-gfm) reads them. UTF-16 text; the syntax is ASCII, so positions are
// code units. Each scanner reads from a position up to an exclusive bound and returns the position after what
// it matched, or -1 when nothing matches there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse/Regex.h"

namespace ombrel::markdown_syntax {

inline bool isSpaceOrTab(char16_t c) {
    return c == u' ' || c == u'\t';
}
inline bool isLineEnding(char16_t c) {
    return c == u'\n' || c == u'\r';
}
// The C library's white space in ASCII: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool isAsciiSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
inline bool isAsciiAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
inline bool isAsciiAlnum(char16_t c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}
inline bool isAsciiPunctuation(char16_t c) {
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') ||
           (c >= u'{' && c <= u'~');
}
inline char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
}

// Whether `s` holds `word` at `i` (before `end`), ASCII letters compared without case.
bool hasWordAt(std::u16string_view s, int32_t i, int32_t end, std::u16string_view word);

// One step of a search forward through a text: its answer at a position (-1 for none there) and, without one,
// where it goes on.
struct SearchStep {
    int32_t answer;
    int32_t next;
};

// A search forward through one text whose every step depends on the position alone, with its answers kept for
// every position a search passed: without it a paragraph of many unclosed "<!--" is read to its end once per
// "<". `step(s, p, end)` gives the step at `p`; a search that reaches the text's end (or a step's `next` past
// it) finds nothing. UTF-16 or UTF-8 text.
class KeptSearch {
public:
    template <class Char, class StepAt>
    int32_t find(std::basic_string_view<Char> s, int32_t from, StepAt step) {
        constexpr int32_t kUnknown = -2;
        const auto end = static_cast<int32_t>(s.size());
        if (answers_.empty()) answers_.assign(s.size(), kUnknown);
        path_.clear();
        int32_t answer = -1;
        for (int32_t p = from; p < end;) {
            if (answers_[static_cast<std::size_t>(p)] != kUnknown) {
                answer = answers_[static_cast<std::size_t>(p)];
                break;
            }
            path_.push_back(p);
            const SearchStep at = step(s, p, end);
            if (at.answer >= 0) {
                answer = at.answer;
                break;
            }
            p = at.next;
        }
        for (int32_t p : path_) answers_[static_cast<std::size_t>(p)] = answer;
        return answer;
    }

private:
    std::vector<int32_t> answers_;
    std::vector<int32_t> path_;
};

// Runs of more backticks than this never open a code span, as in the preview's parser.
inline constexpr int32_t kLongestBacktickRun = 80;

// A line holding more "|" than this is no part of a table, for the preview's parser and the core's reading
// alike: the preview's table extension spends the square of a line's cells on it (it walks a row's list of cells
// for every cell it adds, and counts the cells before each one it writes), so each cell read costs at most this
// many steps and a note's tables are read in time linear in its length. Room for a table of 1,000 columns (a CSV
// turned into Markdown) with a few escaped "|" in its cells.
inline constexpr std::size_t kMostPipesInATableLine = 1024;
// A row with fewer cells than its table's header is given empty cells up to the header's: a table ends once it
// was given more than this many for every cell written in it (header, delimiter row and rows), so that short lines
// under a wide header cannot make the page, or the time it takes, grow faster than the note.
inline constexpr std::size_t kMostAddedCellsPerWrittenCell = 4;

// The cells of the table row written in s[p, end) (a line without its line ending) as the preview's parser
// splits them, each before its trimming: at every "|" without a backslash before it, a leading and a trailing
// "|" being optional; none when the text is no row. UTF-16 or UTF-8 text.
template <class Char>
std::optional<std::vector<MatchRange>> tableRowCells(std::basic_string_view<Char> s, int32_t p, int32_t end) {
    const auto at = [&](int32_t i) { return static_cast<char16_t>(s[static_cast<std::size_t>(i)]); };
    const auto tableSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; };
    const auto pipeEnd = [&](int32_t i) {
        if (i >= end || at(i) != u'|') return i;
        ++i;
        while (i < end && tableSpace(at(i))) ++i;
        return i;
    };
    std::vector<MatchRange> cells;
    p = pipeEnd(p);
    for (bool more = true; p < end && more;) {
        // A pipe with a backslash before it stays in the cell, whatever comes before the backslash.
        int32_t cell = p;
        while (cell < end && (at(cell) != u'|' || (cell > p && at(cell - 1) == u'\\'))) ++cell;
        const int32_t after = pipeEnd(cell);
        if (cell > p || after > cell) cells.push_back({p, cell});
        more = after > cell;
        p = after;
    }
    while (p < end && tableSpace(at(p))) ++p;
    if (p != end || cells.empty()) return std::nullopt;
    return cells;
}

// The math of the note syntax in one paragraph's, heading's or table cell's text, as the preview's extension
// reads it; the core's reading of code spans reads it the same way, so that both find the same math. One "$"
// before a non-space, and after no backslash, opens "$…$": the close is a "$" on the same line after a
// character that is no space, tab or "$" and before no digit, so that prices stay text. "$$" opens "$$…$$",
// closed by the next "$$" after at least one character, across lines. Inside, a backslash takes the character
// after it, and a code span binds first: a run of backticks that a later run of the same length closes takes
// everything up to that run, so no "$" inside it closes the math, and "$…$" whose code span runs past the line's
// end does not close at all. A longer run of "$", or one that never closes, is text. The searches keep their
// answers, so a paragraph of "$" that never close is read once. UTF-16 or UTF-8 text.
template <class Char>
class NoteMath {
public:
    explicit NoteMath(std::basic_string_view<Char> s) : s_(s), end_(static_cast<int32_t>(s.size())) {}

    // At a "$" at `pos`: after the closing "$" or "$$" of the math it opens, or -1 when it opens none; `runEnd`
    // is set to the end of its run of "$", which is text when there is no math.
    int32_t endAt(int32_t pos, int32_t& runEnd) {
        runEnd = pos;
        while (runEnd < end_ && at(runEnd) == u'$') ++runEnd;
        if (runEnd - pos == 1) {
            if ((pos > 0 && at(pos - 1) == u'\\') || runEnd >= end_ || isSpaceOrTab(at(runEnd)) ||
                isLineEnding(at(runEnd)))
                return -1;
            const int32_t close =
                inline_.find(s_, runEnd, [this](std::basic_string_view<Char>, int32_t p, int32_t) { return inlineStep(p); });
            return close < 0 ? -1 : close + 1;
        }
        if (runEnd - pos == 2) {
            const int32_t close =
                display_.find(s_, pos + 3, [this](std::basic_string_view<Char>, int32_t p, int32_t) { return displayStep(p); });
            return close < 0 ? -1 : close + 2;
        }
        return -1;
    }

private:
    char16_t at(int32_t i) const { return static_cast<char16_t>(s_[static_cast<std::size_t>(i)]); }

    SearchStep inlineStep(int32_t p) {
        const char16_t c = at(p);
        if (isLineEnding(c)) return {-1, end_};
        if (c == u'\\') return {-1, p + 2};
        if (c == u'`') {
            int32_t after = p;
            const int32_t spanEnd = codeSpanEnd(p, after);
            return {-1, spanEnd < 0 ? after : lineEndFrom(p) < spanEnd ? end_ : spanEnd};
        }
        if (c != u'$') return {-1, p + 1};
        const char16_t before = at(p - 1);
        const bool digitAfter = p + 1 < end_ && isAsciiDigit(at(p + 1));
        if (before == u' ' || before == u'\t' || before == u'$' || digitAfter) return {-1, p + 1};
        return {p, p + 1};
    }

    SearchStep displayStep(int32_t p) {
        const char16_t c = at(p);
        if (c == u'\\') return {-1, p + 2};
        if (c == u'`') {
            int32_t after = p;
            const int32_t spanEnd = codeSpanEnd(p, after);
            return {-1, spanEnd < 0 ? after : spanEnd};
        }
        if (c == u'$' && p + 1 < end_ && at(p + 1) == u'$') return {p, p + 1};
        return {-1, p + 1};
    }

    // At a run of backticks at `p`: after the run of the same length that closes its code span, or -1 when
    // none does; `runEnd` is set to the end of the run.
    int32_t codeSpanEnd(int32_t p, int32_t& runEnd) {
        runEnd = p;
        while (runEnd < end_ && at(runEnd) == u'`') ++runEnd;
        const int32_t length = runEnd - p;
        if (length > kLongestBacktickRun) return -1;
        if (runStarts_.empty()) {
            // Where every run of each length starts, gathered once for the text.
            runStarts_.resize(kLongestBacktickRun + 1);
            for (int32_t i = 0; i < end_;) {
                if (at(i) != u'`') {
                    ++i;
                    continue;
                }
                int32_t j = i;
                while (j < end_ && at(j) == u'`') ++j;
                if (j - i <= kLongestBacktickRun) runStarts_[static_cast<std::size_t>(j - i)].push_back(i);
                i = j;
            }
        }
        const std::vector<int32_t>& starts = runStarts_[static_cast<std::size_t>(length)];
        const auto close = std::lower_bound(starts.begin(), starts.end(), runEnd);
        return close == starts.end() ? -1 : *close + length;
    }

    // The first line ending at or after `p`, or the text's end.
    int32_t lineEndFrom(int32_t p) {
        if (!lineEndsGathered_) {
            for (int32_t i = 0; i < end_; ++i)
                if (isLineEnding(at(i))) lineEnds_.push_back(i);
            lineEndsGathered_ = true;
        }
        const auto found = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), p);
        return found == lineEnds_.end() ? end_ : *found;
    }

    std::basic_string_view<Char> s_;
    int32_t end_;
    KeptSearch inline_, display_;
    std::vector<std::vector<int32_t>> runStarts_;
    std::vector<int32_t> lineEnds_;
    bool lineEndsGathered_ = false;
};

// The searches raw HTML makes for its end further on (a comment's "--", a processing instruction's "?>", a
// CDATA section's "]]>", a declaration's ">"), kept for one text, searched to its end.
class TagSearches {
public:
    explicit TagSearches(std::u16string_view s) : s_(s) {}
    int32_t doubleDash(int32_t from);                // where the first "--" at or after `from` starts
    int32_t processingInstructionEnd(int32_t from);  // after its "?>"
    int32_t cdataEnd(int32_t from);                  // after its "]]>"
    int32_t greaterThan(int32_t from);               // where the first ">" at or after `from` is

private:
    std::u16string_view s_;
    KeptSearch dashes_, instructions_, cdata_, greater_;
};

// After a "<": an open tag, a closing tag, a comment, a processing instruction, a declaration or a CDATA
// section, up to and with its closing ">". With `searches` (made for `s`, `end` then its length) searches
// further on are remembered.
int32_t htmlTagEnd(std::u16string_view s, int32_t i, int32_t end, TagSearches* searches = nullptr);
// After a "<": an open tag or a closing tag only (what may open an HTML block of the seventh kind).
int32_t openOrClosingTagEnd(std::u16string_view s, int32_t i, int32_t end);
// After a "<": an autolink "scheme:…>" or "address@domain>", with its ">".
int32_t autolinkEnd(std::u16string_view s, int32_t i, int32_t end);

// Spaces, tabs and line breaks.
int32_t spaceCharsEnd(std::u16string_view s, int32_t i, int32_t end);
// A link destination: "<…>", or a run without spaces and with balanced parentheses (possibly empty when a
// ")" follows at once). It must not reach `end`.
int32_t linkDestinationEnd(std::u16string_view s, int32_t i, int32_t end);
// A link title: "…", '…' or (…).
int32_t linkTitleEnd(std::u16string_view s, int32_t i, int32_t end);
// A link label from its "[" to after its "]": at most 1000 characters, no unescaped bracket inside.
int32_t linkLabelEnd(std::u16string_view s, int32_t i, int32_t end);
// A label as references are matched, appended to `out`: letter case folded, inner ASCII white space one
// space, trimmed. Nothing for a label that names nothing.
void appendNormalizedLabel(std::u16string_view raw, std::u16string& out);

}  // namespace ombrel::markdown_syntax
