#include "core/parse/OutlineHeadings.h"

#include <algorithm>
#include <climits>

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
    atxHeadingPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        const MatchRange marks = groupRange(m, 1);
        add(m, marks.end - marks.start, 2);
    });
    setextPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        add(m, text.charAt(groupRange(m, 2).start) == u'=' ? 1 : 2, 1);
    });
    // ATX headings were listed first, so at one location the ATX heading stays first.
    std::stable_sort(headings.begin(), headings.end(),
                     [](const OutlineHeading& a, const OutlineHeading& b) { return a.location < b.location; });
    return headings;
}

}  // namespace ombrel
