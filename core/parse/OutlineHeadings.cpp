#include "core/parse/OutlineHeadings.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <iterator>

#include "core/editing/TextRange.h"
#include "core/parse/FencedCode.h"
#include "core/parse/FileParser.h"
#include "core/parse/Regex.h"
#include "core/parse/ScanRegions.h"

namespace ombrel {

namespace {

// Compiled once per process on first use and shared by every parse; each parse makes its own matchers. ATX
// headings use the note parser's pattern (atxHeadingPattern).
const Regex& setextPattern() {
    static const Regex r(R"(^(.+)\n([=-]+)[ \t]*$)", UREGEX_MULTILINE);
    return r;
}

// Where a heading expression can match: a line start, with its position.
struct Candidate {
    int32_t start = 0;
    SourcePosition position;
};

// Calls `onMatch(matcher, candidate)` for every match of `pattern` in `text`, as Regex::forEachMatch does, where a
// match can start only at one of `candidates` (ascending): the expression is tried there alone, not at every
// position of the text.
template <class F>
void forEachMatchAt(const Regex& pattern, const icu::UnicodeString& text, const std::vector<Candidate>& candidates,
                    F&& onMatch) {
    if (candidates.empty()) return;
    const auto m = pattern.matcher(text);
    int32_t from = 0;  // a search goes on from the end of the last match
    for (const Candidate& c : candidates) {
        if (c.start < from) continue;
        UErrorCode status = U_ZERO_ERROR;
        if (!m->lookingAt(c.start, status) || U_FAILURE(status)) continue;
        onMatch(*m, c);
        from = m->end(status);
    }
}

// Whether the line at `start` is a setext underline: "=" and "-", then blanks, to the line's end.
bool isUnderline(std::u16string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && (text[end] == u'=' || text[end] == u'-')) ++end;
    if (end == start) return false;
    while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
    return end == text.size() || isAnchorTerminator(text[end]);
}

// What one pass over the lines finds. An ATX heading can start with "#" at a line start; a setext heading at the
// start of a line that ends in a line feed and is followed by an underline. The fence lines are gathered on the way.
struct LineScan {
    std::vector<Candidate> atx;
    std::vector<Candidate> setext;
    FenceLines fences;
};
LineScan scanLines(std::u16string_view text, SourcePosition at) {  // `at`: the position of the text's start
    LineScan scan;
    forEachAnchorLine(text, [&](std::size_t start, std::size_t end) {
        const Candidate here{static_cast<int32_t>(start), at};
        if (text[start] == u'#') scan.atx.push_back(here);
        if (end > start && end < text.size() && text[end] == u'\n' && isUnderline(text, end + 1))
            scan.setext.push_back(here);
        scan.fences.add(text, start);
        // A terminator that breaks no source line (a vertical tab, a form feed, a CR before its LF) moves the
        // column on instead.
        if (end < text.size() && breaksLineAfter(text, end))
            at = {at.line + 1, 1};
        else
            at.column += static_cast<int32_t>(end - start) + 1;
    });
    return scan;
}

// The position of `offset`, walking on from `from`, whose position is `at`.
SourcePosition walkedOn(std::u16string_view text, int32_t from, SourcePosition at, int32_t offset) {
    for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(offset); ++i)
        at = breaksLineAfter(text, i) ? SourcePosition{at.line + 1, 1} : SourcePosition{at.line, at.column + 1};
    return at;
}

std::string strippedTitle(const icu::UnicodeString& text, MatchRange title) {
    std::string utf8;
    text.tempSubStringBetween(title.start, title.end).toUTF8String(utf8);
    return FileParser::stripInlineMarkdown(utf8);
}

// The headings the candidates of `scan` give, the offsets of `source` moved on by `mark` in the result.
std::vector<OutlineHeading> matchedHeadings(std::u16string_view source, const icu::UnicodeString& text,
                                            const LineScan& scan, const ExcludedRegions& excluded, int32_t mark) {
    std::vector<OutlineHeading> headings;
    auto add = [&](const icu::RegexMatcher& m, const Candidate& c, int level, int32_t titleGroup) {
        const MatchRange r = groupRange(m, 0);
        if (excluded.covers(r)) return;
        OutlineHeading h;
        h.level = level;
        h.title = strippedTitle(text, groupRange(m, titleGroup));
        h.location = r.start + mark;
        h.length = r.end - r.start;
        h.start = c.position;
        h.end = walkedOn(source, r.start, c.position, std::max(r.start, r.end - 1));
        headings.push_back(std::move(h));
    };
    forEachMatchAt(atxHeadingPattern(), text, scan.atx, [&](const icu::RegexMatcher& m, const Candidate& c) {
        const MatchRange marks = groupRange(m, 1);
        add(m, c, marks.end - marks.start, 2);
    });
    forEachMatchAt(setextPattern(), text, scan.setext, [&](const icu::RegexMatcher& m, const Candidate& c) {
        add(m, c, text.charAt(groupRange(m, 2).start) == u'=' ? 1 : 2, 1);
    });
    // ATX headings were listed first, so at one location the ATX heading stays first.
    std::stable_sort(headings.begin(), headings.end(),
                     [](const OutlineHeading& a, const OutlineHeading& b) { return a.location < b.location; });
    return headings;
}

// A byte-order mark opens no line of its own: the first line starts after it. Ranges stay offsets into the text
// given; lines and columns leave the mark out, as the renderer skips it too.
int32_t byteOrderMark(std::u16string_view text) {
    return !text.empty() && text.front() == u'\uFEFF' ? 1 : 0;
}

// The text as a string for the expressions, without a copy.
icu::UnicodeString aliased(std::u16string_view source) {
    return icu::UnicodeString(false, source.data(), static_cast<int32_t>(source.size()));
}

// --- Parsing an edited text from the parse of the text before ---

// The number of source lines that break in text[from, to).
int32_t lineBreaks(std::u16string_view text, std::size_t from, std::size_t to) {
    int32_t n = 0;
    for (std::size_t i = from; i < to; ++i) {
        const char16_t c = text[i];
        if (c > 0x0D && c < 0x85) continue;  // most characters
        if (breaksLineAfter(text, i)) ++n;
    }
    return n;
}

// Where the line holding `offset` starts, lines ending at a line feed: after the last line feed before it.
std::size_t lineFeedLineStart(std::u16string_view text, std::size_t offset) {
    while (offset > 0 && text[offset - 1] != u'\n') --offset;
    return offset;
}

// The first start of a line ending at a line feed at or after `offset`, or the text's end.
std::size_t nextLineFeedLineStart(std::u16string_view text, std::size_t offset) {
    if (offset > 0 && text[offset - 1] == u'\n') return offset;
    const std::size_t feed = text.find(u'\n', offset);
    return feed == std::u16string_view::npos ? text.size() : feed + 1;
}

// Whether `c` is certain to be neither white space for the expressions ("\s") nor a heading's mark.
bool endsAnyBlankRun(char16_t c) {
    if (c < 0x80) return c > u' ' && c < 0x7F && c != u'#';
    return !u_isUWhiteSpace(c) && !u_isWhitespace(c) && !u_isspace(c) && !u_isblank(c);
}

// Whether no heading can reach across `at`, the start of a line after a line feed: an ATX heading reaches over
// line ends only in the white space after its marks, so something else before `at` and after the white space
// there ends any such run; a setext heading reaches only into its underline, so the line at `at` is none. The
// headings before `at` then read nothing from it on, and those from it on nothing before it. Looks back at most
// `kLookBack` characters: a longer run of white space counts as one a heading may cross.
constexpr std::size_t kLookBack = 4096;
bool noHeadingCrosses(std::u16string_view text, std::size_t at) {
    if (at == 0 || at == text.size()) return true;
    if (isUnderline(text, at)) return false;
    const std::size_t stop = at > kLookBack ? at - kLookBack : 0;
    std::size_t i = at;
    while (i > stop && text[i - 1] != u'#' && !endsAnyBlankRun(text[i - 1])) --i;
    return i > 0 && text[i - 1] != u'#' && endsAnyBlankRun(text[i - 1]);
}

// Whether a line of text[from, to) (whole lines) can open or close a fenced code block.
bool holdsFenceLine(std::u16string_view text, std::size_t from, std::size_t to) {
    for (std::size_t start = from; start < to;) {
        const char16_t mark = text[start];
        if (mark == u'`' || mark == u'~') {
            std::size_t run = start;
            while (run < to && text[run] == mark) ++run;
            if (run - start >= 3) return true;
        }
        while (start < to && !isAnchorTerminator(text[start])) ++start;
        ++start;
    }
    return false;
}

// Whether the text starts as front matter does, "---", blanks and a line feed, closed or not.
bool opensFrontMatter(std::u16string_view text) {
    if (text.substr(0, 3) != u"---") return false;
    std::size_t i = 3;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i < text.size() && text[i] == u'\n';
}

// Whether an edit at `from` and after leaves the front matter as `previous` found it in `text`: it lies after the
// front matter's closing line feed, or, without front matter, after the first line, which does not open one.
bool frontMatterStays(std::u16string_view text, const OutlineParse& previous, std::size_t from) {
    if (previous.frontMatter) {
        const auto end = static_cast<std::size_t>(previous.frontMatter->end);
        return end > 0 && end <= from && text[end - 1] == u'\n';  // a closing at the text's end could move
    }
    if (opensFrontMatter(text)) return false;  // unclosed: a later line may close it
    const std::size_t feed = text.find(u'\n');
    return feed != std::u16string_view::npos && feed < from;
}

}  // namespace

OutlineParse parseOutline(std::u16string_view whole) {
    const int32_t mark = byteOrderMark(whole);
    const std::u16string_view source = whole.substr(static_cast<std::size_t>(mark));
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) return {};  // no note comes near; positions are int32
    LineScan scan = scanLines(source, {});
    OutlineParse parse;
    const icu::UnicodeString text = aliased(source);
    parse.fences = scan.fences.blocks(source);
    parse.frontMatter = frontMatterRange(text);
    if (scan.atx.empty() && scan.setext.empty()) return parse;  // the expressions can rest
    parse.headings = matchedHeadings(source, text, scan, ExcludedRegions(text, parse.fences), mark);
    return parse;
}

std::vector<OutlineHeading> parseHeadings(std::u16string_view text) {
    return parseOutline(text).headings;
}

OutlineParse reparseOutline(std::u16string_view previousWhole, const OutlineParse& previous,
                            std::u16string_view whole, KnownSameEnds known) {
    const std::size_t knownStart = std::min({known.start, previousWhole.size(), whole.size()});
    const std::size_t prefix =
        knownStart + editing::commonPrefixLength(previousWhole.substr(knownStart), whole.substr(knownStart));
    if (prefix == previousWhole.size() && prefix == whole.size()) {
        OutlineParse same = previous;
        same.keptBefore = same.headings.size();
        same.keptAfter = 0;
        return same;
    }
    // An edit at the very start may add or take away the byte-order mark, or touch the front matter's first line.
    if (prefix == 0) return parseOutline(whole);
    const int32_t mark = byteOrderMark(whole);
    const std::u16string_view before = previousWhole.substr(static_cast<std::size_t>(mark));
    const std::u16string_view after = whole.substr(static_cast<std::size_t>(mark));
    if (before.size() > static_cast<std::size_t>(INT32_MAX) || after.size() > static_cast<std::size_t>(INT32_MAX))
        return parseOutline(whole);
    const std::size_t same = prefix - static_cast<std::size_t>(mark);  // the same start, without the mark
    if (!frontMatterStays(before, previous, same)) return parseOutline(whole);
    const std::size_t mostEnd = std::min(before.size(), after.size()) - same;
    const std::size_t knownEnd = std::min(known.end, mostEnd);
    const std::size_t sameEnd = knownEnd + editing::commonSuffixLength(before.substr(0, before.size() - knownEnd),
                                                                       after.substr(0, after.size() - knownEnd),
                                                                       mostEnd - knownEnd);
    const auto delta = static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size());

    // The lines read again: from a line start before the edit to one after it, each a start in both texts that no
    // heading reaches across. Lines that give no such start for long (runs of blank lines or of "#") are parsed
    // whole.
    constexpr int kMostLinesAround = 256;
    std::size_t from = lineFeedLineStart(after, same);
    for (int lines = 0; !(noHeadingCrosses(before, from) && noHeadingCrosses(after, from)); ++lines) {
        if (lines == kMostLinesAround) return parseOutline(whole);
        from = lineFeedLineStart(after, from - 1);
    }
    std::size_t to = nextLineFeedLineStart(after, after.size() - sameEnd);
    for (int lines = 0;; ++lines) {
        const auto old = static_cast<std::size_t>(static_cast<int64_t>(to) - delta);
        const bool lineStartInBoth = to == after.size() || before[old - 1] == u'\n';
        if (lineStartInBoth && noHeadingCrosses(before, old) && noHeadingCrosses(after, to)) break;
        if (lines == kMostLinesAround) return parseOutline(whole);
        to = nextLineFeedLineStart(after, to + 1);
    }
    const auto oldTo = static_cast<std::size_t>(static_cast<int64_t>(to) - delta);
    // Reading most of a long text again costs what a whole parse does; and a fence line read again may pair fences
    // anywhere.
    constexpr std::size_t kShortText = 1 << 16;
    if ((after.size() > kShortText && to - from > after.size() / 2) || holdsFenceLine(before, from, oldTo) ||
        holdsFenceLine(after, from, to))
        return parseOutline(whole);

    // The headings before the lines read stay, those after them move on; the position of the first line read is
    // counted from the nearest heading, or the text's start.
    const auto at = [&](const OutlineHeading& h) { return static_cast<std::size_t>(h.location - mark); };
    const auto& old = previous.headings;
    const auto firstRead = std::partition_point(old.begin(), old.end(), [&](const auto& h) { return at(h) < from; });
    const auto firstMoved = std::partition_point(firstRead, old.end(), [&](const auto& h) { return at(h) < oldTo; });
    int32_t line = 1;
    std::size_t countedFrom = 0;
    if (firstRead != old.begin()) {
        countedFrom = at(*std::prev(firstRead));
        line = std::prev(firstRead)->start.line;
    }
    if (firstMoved != old.end() && at(*firstMoved) - from < from - countedFrom) {
        line = firstMoved->start.line - lineBreaks(before, oldTo, at(*firstMoved)) - lineBreaks(before, from, oldTo);
    } else {
        line += lineBreaks(before, countedFrom, from);
    }

    OutlineParse parse;
    parse.frontMatter = previous.frontMatter;
    parse.fences.reserve(previous.fences.size());
    for (MatchRange fence : previous.fences) {
        if (fence.end > static_cast<int32_t>(from)) {  // no fence starts in the lines read: it runs over them or after
            fence.end += static_cast<int32_t>(delta);
            if (fence.start >= static_cast<int32_t>(from)) fence.start += static_cast<int32_t>(delta);
        }
        parse.fences.push_back(fence);
    }

    const std::u16string_view lines = after.substr(from, to - from);
    LineScan scan = scanLines(lines, {line, 1});
    for (auto* candidates : {&scan.atx, &scan.setext})
        for (Candidate& c : *candidates) c.start += static_cast<int32_t>(from);
    const icu::UnicodeString text = aliased(after);
    std::vector<MatchRange> around;  // the fences that can hold a heading of the lines read
    for (const MatchRange& fence : parse.fences)
        if (fence.start < static_cast<int32_t>(to) && fence.end > static_cast<int32_t>(from)) around.push_back(fence);
    std::vector<OutlineHeading> read = matchedHeadings(after, text, scan, ExcludedRegions(text, around), mark);

    const int32_t lineDelta = lineBreaks(lines, 0, lines.size()) - lineBreaks(before, from, oldTo);
    parse.headings.reserve(static_cast<std::size_t>(firstRead - old.begin()) + read.size() +
                           static_cast<std::size_t>(old.end() - firstMoved));
    parse.headings.insert(parse.headings.end(), old.begin(), firstRead);
    std::move(read.begin(), read.end(), std::back_inserter(parse.headings));
    for (auto h = firstMoved; h != old.end(); ++h) {
        OutlineHeading& moved = parse.headings.emplace_back(*h);
        moved.location += static_cast<int32_t>(delta);
        moved.start.line += lineDelta;
        moved.end.line += lineDelta;
    }
    parse.keptBefore = static_cast<std::size_t>(firstRead - old.begin());
    parse.keptAfter = static_cast<std::size_t>(old.end() - firstMoved);
    return parse;
}

}  // namespace ombrel
