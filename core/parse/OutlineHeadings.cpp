#include "core/parse/OutlineHeadings.h"

#include <algorithm>
#include <climits>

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
LineScan scanLines(std::u16string_view text) {
    LineScan scan;
    SourcePosition at;  // of the line start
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

}  // namespace

std::vector<OutlineHeading> parseHeadings(std::u16string_view source) {
    // A byte-order mark opens no line of its own: the first line starts after it. Ranges stay offsets into the
    // text given; lines and columns leave the mark out, as the renderer skips it too.
    const int32_t mark = !source.empty() && source.front() == u'\uFEFF' ? 1 : 0;
    source.remove_prefix(static_cast<std::size_t>(mark));
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) return {};  // no note comes near; positions are int32
    LineScan scan = scanLines(source);
    if (scan.atx.empty() && scan.setext.empty()) return {};  // the expressions, fences and front matter can rest

    const icu::UnicodeString text(false, source.data(), static_cast<int32_t>(source.size()));  // aliases `source`
    const ExcludedRegions excluded(text, scan.fences.blocks(source));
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

}  // namespace ombrel
