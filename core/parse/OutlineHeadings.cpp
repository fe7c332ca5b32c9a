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

// Calls `onMatch` for every match of `pattern` in `text`, as Regex::forEachMatch does, where a match can start only
// at one of `starts` (ascending): the expression is tried there alone, not at every position of the text.
template <class F>
void forEachMatchAt(const Regex& pattern, const icu::UnicodeString& text, const std::vector<int32_t>& starts,
                    F&& onMatch) {
    if (starts.empty()) return;
    const auto m = pattern.matcher(text);
    int32_t from = 0;  // a search goes on from the end of the last match
    for (const int32_t start : starts) {
        if (start < from) continue;
        UErrorCode status = U_ZERO_ERROR;
        if (!m->lookingAt(start, status) || U_FAILURE(status)) continue;
        onMatch(*m);
        from = m->end(status);
    }
}

// Where the two heading expressions can match. An ATX heading starts with "#" at a line start. A setext heading
// starts at the start of a line whose first line end is a line feed followed by "=" or "-".
struct HeadingStarts {
    std::vector<int32_t> atx;
    std::vector<int32_t> setext;
};
HeadingStarts headingStarts(std::u16string_view text) {
    HeadingStarts starts;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t line = 0; line < length;) {
        int32_t end = line;
        while (end < length && !isAnchorTerminator(text[static_cast<std::size_t>(end)])) ++end;
        if (text[static_cast<std::size_t>(line)] == u'#') starts.atx.push_back(line);
        if (end > line && end + 1 < length && text[static_cast<std::size_t>(end)] == u'\n') {
            const char16_t next = text[static_cast<std::size_t>(end) + 1];
            if (next == u'=' || next == u'-') starts.setext.push_back(line);
        }
        line = end + 1;
    }
    return starts;
}

std::string strippedTitle(const icu::RegexMatcher& m, int32_t group) {
    const MatchRange r = groupRange(m, group);
    std::string utf8;
    m.input().tempSubStringBetween(r.start, r.end).toUTF8String(utf8);
    return FileParser::stripInlineMarkdown(utf8);
}

}  // namespace

std::vector<OutlineHeading> parseHeadings(std::u16string_view source) {
    // A byte-order mark opens no line of its own: the first line starts after it. Ranges stay offsets into the
    // text given; lines and columns leave the mark out, as the renderer skips it too.
    const int32_t mark = !source.empty() && source.front() == u'\uFEFF' ? 1 : 0;
    source.remove_prefix(static_cast<std::size_t>(mark));
    if (source.size() > static_cast<std::size_t>(INT32_MAX)) return {};  // no note comes near; positions are int32
    const icu::UnicodeString text(false, source.data(), static_cast<int32_t>(source.size()));  // aliases `source`
    const ExcludedRegions excluded(text);
    const LineStarts lines(source);

    std::vector<OutlineHeading> headings;
    auto add = [&](const icu::RegexMatcher& m, int level, int32_t titleGroup) {
        const MatchRange r = groupRange(m, 0);
        if (excluded.covers(r)) return;
        OutlineHeading h;
        h.level = level;
        h.title = strippedTitle(m, titleGroup);
        h.location = r.start + mark;
        h.length = r.end - r.start;
        h.start = lines.position(r.start);
        h.end = lines.position(std::max(r.start, r.end - 1));
        headings.push_back(std::move(h));
    };
    const HeadingStarts starts = headingStarts(source);
    forEachMatchAt(atxHeadingPattern(), text, starts.atx, [&](const icu::RegexMatcher& m) {
        const MatchRange marks = groupRange(m, 1);
        add(m, marks.end - marks.start, 2);
    });
    forEachMatchAt(setextPattern(), text, starts.setext, [&](const icu::RegexMatcher& m) {
        add(m, text.charAt(groupRange(m, 2).start) == u'=' ? 1 : 2, 1);
    });
    // ATX headings were listed first, so at one location the ATX heading stays first.
    std::stable_sort(headings.begin(), headings.end(),
                     [](const OutlineHeading& a, const OutlineHeading& b) { return a.location < b.location; });
    return headings;
}

}  // namespace ombrel
