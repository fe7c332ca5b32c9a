#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/parse/FileParser.h"
#include "core/parse/OutlineHeadings.h"
#include "core/sys/Unicode.h"

namespace ombrel {
namespace {

struct Case {
    std::string text;
    std::vector<OutlineHeading> headings;
};

// level, title, location, length, start line:column, end line:column
OutlineHeading h(int level, std::string title, int32_t location, int32_t length, SourcePosition start, SourcePosition end) {
    return {level, std::move(title), location, length, start, end};
}

std::string describe(const std::vector<OutlineHeading>& list) {
    std::string s;
    for (const auto& x : list)
        s += "[" + std::to_string(x.level) + " '" + x.title + "' " + std::to_string(x.location) + "+" +
             std::to_string(x.length) + " " + std::to_string(x.start.line) + ":" + std::to_string(x.start.column) +
             "-" + std::to_string(x.end.line) + ":" + std::to_string(x.end.column) + "]";
    return s;
}

std::vector<OutlineHeading> parse(const std::string& utf8) { return parseHeadings(sys::utf8ToUtf16(utf8)); }

TEST(OutlineHeadings, FindsHeadingsWithTheirRangesAndPositions) {
    const std::vector<Case> cases = {
        {"", {}},
        {"# Title", {h(1, "Title", 0, 7, {1, 1}, {1, 7})}},
        {"## Title ##", {h(2, "Title ##", 0, 11, {1, 1}, {1, 11})}},
        {"#Title", {}},
        {"  # Title", {}},
        {"####### Title", {}},
        {"###### Six", {h(6, "Six", 0, 10, {1, 1}, {1, 10})}},
        {"#\nNext", {h(1, "Next", 0, 6, {1, 1}, {2, 4})}},  // white space after "#" may cross the line
        {"Title\n===", {h(1, "Title", 0, 9, {1, 1}, {2, 3})}},
        {"Title\n-", {h(2, "Title", 0, 7, {1, 1}, {2, 1})}},
        {"Title\n-=- \t\nnext", {h(2, "Title", 0, 11, {1, 1}, {2, 5})}},  // the underline's blanks belong to it
        {"Title\n=-=", {h(1, "Title", 0, 9, {1, 1}, {2, 3})}},
        {"# A\n===", {h(1, "A", 0, 3, {1, 1}, {1, 3}), h(1, "# A", 0, 7, {1, 1}, {2, 3})}},
        {"# **Bold** and `code`", {h(1, "Bold and code", 0, 21, {1, 1}, {1, 21})}},
        {"```\n# In code\n```\n~~~\n# Tilde\n~~~\n# After",
         {h(1, "After", 34, 7, {7, 1}, {7, 7})}},
        {"```\n# Listed", {h(1, "Listed", 4, 8, {2, 1}, {2, 8})}},  // an unclosed fence excludes nothing
        {"````\n# a\n```\n# b", {h(1, "b", 13, 3, {4, 1}, {4, 3})}},
        {"```\n# a\n````\n# b", {h(1, "a", 4, 3, {2, 1}, {2, 3}), h(1, "b", 13, 3, {4, 1}, {4, 3})}},
        // A match only partly inside a fence stays: the closing fence line underlined after the block.
        {"```\ncode\n```\n---", {h(2, "```", 9, 7, {3, 1}, {4, 3})}},
        // Front matter hides its own lines, which would otherwise form a setext heading.
        {"---\ntitle: x\n---\n# A", {h(1, "A", 17, 3, {4, 1}, {4, 3})}},
        // Two hyphen lines in a row are no front matter: a setext heading titled "---".
        {"---\n---\n# A", {h(2, "---", 0, 7, {1, 1}, {2, 3}), h(1, "A", 8, 3, {3, 1}, {3, 3})}},
        // CR LF: no front matter, no setext heading, titles end before the CR, and a "#" comment in a fenced
        // block stays out.
        {"---\r\ntitle: x\r\n---\r\n# A\r\n```sh\r\n# comment\r\n```\r\nText\r\n===\r\n## B\r\n",
         {h(1, "A", 20, 3, {4, 1}, {4, 3}), h(2, "B", 59, 4, {10, 1}, {10, 4})}},
        // Only the text's very start holds front matter.
        {"\n---\nx: 1\n---\n# A", {h(2, "x: 1", 5, 8, {3, 1}, {4, 3}), h(1, "A", 14, 3, {5, 1}, {5, 3})}},
        {"Title\n- item\n- next", {}},  // a list under a line is no underline
        // A vertical tab, a form feed or a CR before its LF starts a line for the expressions, not in the source.
        {"x\v# A\r\n## B", {h(1, "A", 2, 3, {1, 3}, {1, 5}), h(2, "B", 7, 4, {2, 1}, {2, 4})}},
        {"#\f\u2028T", {h(1, "T", 0, 4, {1, 1}, {2, 1})}},
        {"Text\n#  ", {h(1, "", 5, 3, {2, 1}, {2, 3})}},  // an empty title still makes a heading
        {"a\u2028# \u00e9t\u00e9 \U0001F4D3\rb\u0085# Z", {h(1, "\u00e9t\u00e9 \U0001F4D3", 2, 8, {2, 1}, {2, 8}),
                                                         h(1, "Z", 13, 3, {4, 1}, {4, 3})}},  // UTF-16 units
        // A byte-order mark: the first line starts after it; locations count it, lines and columns do not.
        {"\uFEFF# BOM note", {h(1, "BOM note", 1, 10, {1, 1}, {1, 10})}},
        {"\uFEFF---\ntitle: x\n---\nTitle\n===", {h(1, "Title", 18, 9, {4, 1}, {5, 3})}},
        {"\uFEFF\uFEFF# Two marks", {}},  // only the first is a mark; the second is text
    };
    for (const auto& c : cases) EXPECT_EQ(describe(parse(c.text)), describe(c.headings)) << c.text;
}

// Position of an offset the slow way: walk from the text's start, one line at a time.
SourcePosition walkedPosition(const std::u16string& s, int32_t offset) {
    const auto n = static_cast<int32_t>(s.size());
    offset = std::clamp(offset, 0, n);
    int32_t line = 1, lineStart = 0;
    for (int32_t i = 0; i < n;) {
        int32_t next = i + 1;
        const char16_t c = s[static_cast<std::size_t>(i)];
        const bool isBreak = c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (c == u'\r' && next < n && s[static_cast<std::size_t>(next)] == u'\n') ++next;
        if (isBreak) {
            if (offset < next) break;  // the offset lies on this line, its break included
            ++line;
            lineStart = next;
        }
        i = next;
    }
    return {line, std::max(1, offset - lineStart + 1)};
}

TEST(OutlineHeadings, PositionsInALongNoteEqualAWalkFromTheStart) {
    std::mt19937 random(3);
    const std::vector<std::string> lines = {"# Heading", "## Sub *heading*", "plain text with words", "Setext",
                                            "===", "---", "```", "~~~~", "", "  indented", "#", "\u00e9\U0001F600"};
    const std::vector<std::string> breaks = {"\n", "\n", "\r\n", "\r", "\u2028", "\u0085", "\u2029"};
    std::string text;
    for (int i = 0; i < 4000; ++i) text += lines[random() % lines.size()] + breaks[random() % breaks.size()];
    const std::u16string u = sys::utf8ToUtf16(text);
    const auto headings = parseHeadings(u);
    ASSERT_GT(headings.size(), 200u);
    for (const auto& x : headings) {
        EXPECT_EQ(x.start, walkedPosition(u, x.location)) << x.location;
        EXPECT_EQ(x.end, walkedPosition(u, x.location + x.length - 1)) << x.location;
        EXPECT_EQ(x.start.column, 1);
    }
    EXPECT_TRUE(std::is_sorted(headings.begin(), headings.end(),
                               [](const auto& a, const auto& b) { return a.location < b.location; }));
}

// The headings as the two expressions find them searched for at every position of the text.
std::vector<OutlineHeading> searchedHeadings(std::u16string_view source) {
    const int32_t mark = !source.empty() && source.front() == u'\uFEFF' ? 1 : 0;
    source.remove_prefix(static_cast<std::size_t>(mark));
    const icu::UnicodeString text(false, source.data(), static_cast<int32_t>(source.size()));
    const ExcludedRegions excluded(text);
    const LineStarts lines(source);
    static const Regex setext(R"(^(.+)\n([=-]+)[ \t]*$)", UREGEX_MULTILINE);
    std::vector<OutlineHeading> headings;
    const auto add = [&](const icu::RegexMatcher& m, int level, int32_t titleGroup) {
        const MatchRange r = groupRange(m, 0);
        if (excluded.covers(r)) return;
        const MatchRange t = groupRange(m, titleGroup);
        std::string title;
        m.input().tempSubStringBetween(t.start, t.end).toUTF8String(title);
        headings.push_back({level, FileParser::stripInlineMarkdown(title), r.start + mark, r.end - r.start,
                            lines.position(r.start), lines.position(std::max(r.start, r.end - 1))});
    };
    atxHeadingPattern().forEachMatch(text, [&](const icu::RegexMatcher& m) {
        add(m, groupRange(m, 1).end - groupRange(m, 1).start, 2);
    });
    setext.forEachMatch(text, [&](const icu::RegexMatcher& m) {
        add(m, text.charAt(groupRange(m, 2).start) == u'=' ? 1 : 2, 1);
    });
    std::stable_sort(headings.begin(), headings.end(), [](const auto& a, const auto& b) { return a.location < b.location; });
    return headings;
}

// Only the places where a heading can start are tried; what is found stays what a search of the whole text finds,
// whatever breaks, blanks, marks and underlines the lines hold.
TEST(OutlineHeadings, HeadingsEqualASearchOfTheWholeText) {
    std::mt19937 random(7);
    const std::vector<std::string> pieces = {"#",   "##",  "#######", " ",   "\t",  "\n", "\n",   "\r\n", "\r",
                                             "\v", "\f", "\u2028", "\u0085", "=",  "==",  "-",     "---",  "```",
                                             "~~~", "word", "x y",   "*b*", "\u00e9", "\U0001F600"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = round % 7 == 0 ? "\uFEFF" : "";
        for (int i = int(random() % 40); i > 0; --i) text += pieces[random() % pieces.size()];
        const std::u16string u = sys::utf8ToUtf16(text);
        EXPECT_EQ(describe(parseHeadings(u)), describe(searchedHeadings(u))) << round;
    }
}

std::string describe(const OutlineParse& parse) {
    std::string s = describe(parse.headings) + " fences";
    for (const MatchRange& f : parse.fences) s += " " + std::to_string(f.start) + "-" + std::to_string(f.end);
    if (parse.frontMatter)
        s += " front matter " + std::to_string(parse.frontMatter->start) + "-" + std::to_string(parse.frontMatter->end);
    return s;
}

// Whether a parse made from an earlier one read only part of the text again.
bool readAroundTheEdit(const OutlineParse& parse) { return parse.keptBefore + parse.keptAfter > 0; }

// A note as notes come: front matter, ATX and setext headings, paragraphs, lists, fenced code holding "#" lines.
const std::string kNote =
    "---\ntitle: Notes\ntags: [a, b]\n---\n"
    "# Introduction\n\nSome text with *emphasis* and `code`.\nA second line.\n\n"
    "## Setup\n\n- item one\n- item two\n\nInstall it\n==========\n\n"
    "```sh\n# not a heading\ncargo build\n```\n\n"
    "### Usage #\n\nRun the thing:\n\n~~~~\n## inside tilde\n~~~~\n\n"
    "Subtitle here\n-------------\n\n#\nNext\n\n"
    "#### Deep **bold**\ntext\n\n##### Five\n###### Six\n####### Seven\n\n"
    "Paragraph\nwith lines\n\n# Last\nend of note\n";

TEST(OutlineHeadings, AParseFromTheTextBeforeAnEditEqualsAWholeParse) {
    struct Edit {
        std::string name;
        std::string before;
        std::string after;
        bool readsAround;  // expected to read only the lines around the edit
    };
    const std::string body = "# A\n\ntext\n\n## B\n\nmore text\n\n### C\n\nend\n";
    const std::string fenced = "# A\n\ntext\n\n```\n# in code\nline\n```\n\n## B\n\nend\n";
    const std::string front = "---\nk: v\n---\n\n# A\n\ntext\n\n## B\n\nend\n";
    std::string hashLines;  // each "#" line may be a heading's start running on to the last
    for (int i = 0; i < 2000; ++i) hashLines += "#\n";
    const auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    const std::vector<Edit> edits = {
        {"a letter typed in a paragraph", body, replaced(body, "more text", "more xtext"), true},
        {"a letter typed in a heading", body, replaced(body, "## B", "## Bb"), true},
        {"a line added", body, replaced(body, "more text\n", "more text\nnew line\n"), true},
        {"a line removed", body, replaced(body, "more text\n", ""), true},
        {"a '#' typed at a line start", body, replaced(body, "more text", "# more text"), true},
        {"a '#' removed at a line start", body, replaced(body, "## B", "# B"), true},
        {"a heading's marks taken away", body, replaced(body, "## B", " B"), true},
        {"a heading split", body, replaced(body, "## B", "## \nB"), true},
        {"a heading joined to the line before", body, replaced(body, "\n\n## B", "\n## B"), true},
        {"a heading joined to its title's line", body, replaced(body, "## B", "##\nB"), true},
        {"lines joined into a heading", "# x\n\nplain\n#\n\nNext\n\n# y\n", "# x\n\nplain\n#\nNext\n\n# y\n", true},
        {"an edit making '#' and a line one heading", body, replaced(body, "more text", "#\nmore text"), true},
        {"a '#' line above blank lines", "# a\n\nb\n\n# T\n\nc\n", "# a\n\nb\n#\n\n\n# T\n\nc\n", true},
        {"runs of '#' lines", "a\n#\n#\n#\n#\nb\n# C\n", "a\n#\n#\n#\n#\n#\nb\n# C\n", true},
        {"an underline made", body, replaced(body, "more text\n", "more text\n---\n"), true},
        {"an underline broken", "# A\n\nTitle\n=====\n\n# B\n", "# A\n\nTitle\n==x==\n\n# B\n", true},
        {"an underline's line changed", "# A\n\nTitle\n=====\n\n# B\n", "# A\n\nTitle changed\n=====\n\n# B\n", true},
        {"an underline under an underline", "# A\n\nT\n=\n\n# B\n", "# A\n\nT\n=\n=\n\n# B\n", true},
        {"a list made an underline", "# A\n\nT\n- x\n\n# B\n", "# A\n\nT\n-\n\n# B\n", true},
        {"a fence line added above headings", body, replaced(body, "text\n", "```\ntext\n"), false},
        {"a fence line removed", fenced, replaced(fenced, "```\n# in", "# in"), false},
        {"a fence line altered", fenced, replaced(fenced, "line\n```", "line\n````"), false},
        {"a fence line made from a line", fenced, replaced(fenced, "line\n", "``` line\n"), false},
        {"an edit inside a fenced block", fenced, replaced(fenced, "line\n", "# line\n"), true},
        {"a line added inside a fenced block", fenced, replaced(fenced, "line\n", "line\n\nx\n"), true},
        {"an edit inside the front matter", front, replaced(front, "k: v", "k: w"), false},
        {"the front matter closed elsewhere", front, replaced(front, "\n---\n\n# A", "\n--\n\n# A"), false},
        {"an edit at the front matter's end", front, replaced(front, "---\n\n# A", "---\nx\n# A"), true},
        {"an edit after the front matter", front, replaced(front, "text", "texts"), true},
        {"front matter closed by a later line", "---\nk: v\n\n# A\n\ntext\n", "---\nk: v\n\n# A\n---\ntext\n", false},
        {"front matter opened", "--\n\n# A\n\ntext\n", "---\n\n# A\n---\ntext\n", false},
        {"front matter closing at the text's end", "---\nk: v\n---", "---\nk: v\n---x", false},
        {"an edit at the very start", body, "x" + body, false},
        {"an edit at the very end", body, body + "# D", true},
        {"a line feed added at the end", body + "# D", body + "# D\n", true},
        {"the last character removed", body, body.substr(0, body.size() - 1), true},
        {"an underline typed at the end", "# A\n\nTitle\n", "# A\n\nTitle\n==", true},
        {"everything replaced", body, fenced, false},
        {"everything removed", body, "", false},
        {"CR LF text: a letter typed", "# A\r\n\r\ntext\r\n\r\n## B\r\n\r\nend\r\n",
         "# A\r\n\r\ntexts\r\n\r\n## B\r\n\r\nend\r\n", true},
        {"CR LF text: a line added", "# A\r\n\r\ntext\r\n\r\n## B\r\n", "# A\r\n\r\ntext\r\nmore\r\n\r\n## B\r\n", true},
        {"CR LF text: a CR taken from its LF", "# A\r\n\r\ntext\r\n\r\n## B\r\n", "# A\r\n\r\ntext\n\r\n## B\r\n", true},
        {"a LF added after a lone CR", "# A\n\ntext\rmore\n\n## B\n", "# A\n\ntext\r\nmore\n\n## B\n", true},
        {"a vertical tab added", "# A\n\ntext more\n\n## B\n", "# A\n\ntext\v# more\n\n## B\n", true},
        {"BOM text: a letter typed", "\uFEFF# A\n\ntext\n\n## B\n", "\uFEFF# A\n\ntexts\n\n## B\n", true},
        {"BOM text: the mark removed", "\uFEFF# A\n\ntext\n\n## B\n", "# A\n\ntext\n\n## B\n", false},
        {"BOM text: a mark added", "# A\n\ntext\n\n## B\n", "\uFEFF# A\n\ntext\n\n## B\n", false},
        {"BOM text with front matter", "\uFEFF---\nk: v\n---\n# A\n\ntext\n\n## B\n",
         "\uFEFF---\nk: v\n---\n# A\n\ntext\nTitle\n===\n## B\n", true},
        {"the same text", body, body, true},
        {"a long run of '#' lines", "# A\n" + hashLines + "x\n# B\n", "# A\n#\n" + hashLines + "x\n# B\n", false},
        {"a long run of blank lines", "# A\n\n" + std::string(10000, '\n') + "x\n# B\n",
         "# A\n\n" + std::string(10000, '\n') + "xy\n# B\n", false},
    };
    for (const Edit& e : edits) {
        const std::u16string before = sys::utf8ToUtf16(e.before), after = sys::utf8ToUtf16(e.after);
        // Compared whole, and told all the ends the two texts share, overlapping or not: the same parse.
        std::size_t sameStart = 0, sameEnd = 0;
        while (sameStart < std::min(before.size(), after.size()) && before[sameStart] == after[sameStart]) ++sameStart;
        while (sameEnd < std::min(before.size(), after.size()) &&
               before[before.size() - 1 - sameEnd] == after[after.size() - 1 - sameEnd])
            ++sameEnd;
        for (const KnownSameEnds known : {KnownSameEnds{}, KnownSameEnds{sameStart, sameEnd}}) {
            const OutlineParse parse = reparseOutline(before, parseOutline(before), after, known);
            EXPECT_EQ(describe(parse), describe(parseOutline(after))) << e.name << ", told " << known.start;
            EXPECT_EQ(describe(parse.headings), describe(parseHeadings(after))) << e.name << ", told " << known.start;
            EXPECT_EQ(readAroundTheEdit(parse), e.readsAround) << e.name << ", told " << known.start;
        }
    }
}

// Many small edits, each parsed from the parse before it, against a whole parse of the text after it.
TEST(OutlineHeadings, ParsesFromEditsInARowEqualWholeParses) {
    const std::vector<std::string> notes = {kNote, "\uFEFF" + kNote, [] {
                                                std::string crlf;
                                                for (char c : kNote) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
                                                return crlf;
                                            }()};
    const std::u16string pieces = u"#=-`~ \n\ra\tbZ\u00e9";
    std::mt19937 random(11);
    int readAround = 0, edits = 0;
    for (const std::string& note : notes) {
        std::u16string text = sys::utf8ToUtf16(note);
        OutlineParse parse = parseOutline(text);
        for (int round = 0; round < 3000; ++round) {
            std::u16string next = text;
            const std::size_t at = random() % (next.size() + 1);
            const std::size_t count = 1 + random() % 3;
            // What the editor tells of its edit: the text before `at` and after the units it took or typed.
            KnownSameEnds told{at, 0};
            if (random() % 2 == 0 && at < next.size()) {
                next.erase(at, count);
                told.end = next.size() - at;
            } else {
                told.end = next.size() - at;
                for (std::size_t i = 0; i < count; ++i) next.insert(next.begin() + at, pieces[random() % pieces.size()]);
            }
            if (next.size() < note.size() / 2) {  // the note stays long
                next += sys::utf8ToUtf16(note);
                told.end = 0;
            }
            const OutlineParse whole = parseOutline(next);
            ASSERT_EQ(describe(reparseOutline(text, parse, next, told)), describe(whole)) << round << " told";
            OutlineParse nextParse = reparseOutline(text, parse, next);
            ASSERT_EQ(describe(nextParse), describe(whole)) << round << " after " << sys::utf16ToUtf8(text) << "\n--- to\n"
                                                            << sys::utf16ToUtf8(next);
            readAround += readAroundTheEdit(nextParse) ? 1 : 0;
            ++edits;
            text = std::move(next);
            parse = std::move(nextParse);
        }
    }
    EXPECT_GT(readAround, edits / 3);  // most edits are read around, not parsed whole
}

}  // namespace
}  // namespace ombrel
