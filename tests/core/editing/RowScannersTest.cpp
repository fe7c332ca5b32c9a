// The linear row scanners must find what the rows of the pattern table find, and look at each code unit of a
// text a bounded number of times, also on the lines that make a backtracking expression take quadratic or cubic
// time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/editing/HighlightPatterns.h"
#include "core/editing/RowScanners.h"
#include "core/parse/Regex.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using testing::u16;

// Rows 2 and 3 (fences and "$$" blocks) have their own test: their scanners end a block at its closing line.
constexpr std::size_t kBlockRows[] = {1, 2};
// Row 21 colours the links the note's reader finds (WikiLinks.h): the test of wiki-links in every reader holds it
// to the index and the preview.
constexpr std::size_t kWikiLinkRow = 20;

std::vector<RowMatch> byExpression(std::string_view pattern, bool lines, const std::u16string& text) {
    const Regex regex(pattern, lines ? UREGEX_MULTILINE : 0u);
    std::vector<RowMatch> out;
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    regex.forEachMatch(u, [&](const icu::RegexMatcher& m) {
        RowMatch r;
        r.rangeCount = m.groupCount() + 1;
        for (int32_t g = 0; g < r.rangeCount; ++g) {
            const MatchRange range = groupRange(m, g);
            if (range.start >= 0) r.groups[static_cast<std::size_t>(g)] = {range.start, range.end};
        }
        out.push_back(r);
    });
    return out;
}

std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else out += "\\u{" + std::to_string(static_cast<int>(c)) + "}";
    }
    return out;
}

std::string describeMatches(const std::vector<RowMatch>& matches) {
    std::string out;
    for (const RowMatch& m : matches) {
        out += "(";
        for (int32_t g = 0; g < m.rangeCount; ++g)
            out += "[" + std::to_string(m.groups[g].start) + "," + std::to_string(m.groups[g].end) + ")";
        out += ")";
    }
    return out;
}

void expectSameAsTheRows(const std::u16string& text) {
    const auto rows = highlightPatternRows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (row == kBlockRows[0] || row == kBlockRows[1] || row == kWikiLinkRow) continue;
        ASSERT_EQ(describeMatches(rowMatches(row, text)), describeMatches(byExpression(rows[row].pattern, rows[row].lines, text)))
            << "row " << row + 1 << " on \"" << printable(text) << "\"";
    }
    const bool delimiter = !byExpression(kBlockDelimiterPattern, true, text).empty();
    ASSERT_EQ(holdsBlockDelimiter(text), delimiter) << "block delimiter on \"" << printable(text) << "\"";
    ASSERT_EQ(describeMatches(frontmatterKeys(text)), describeMatches(byExpression(kFrontmatterKeyPattern, true, text)))
        << "front-matter keys on \"" << printable(text) << "\"";
}

TEST(RowScanners, HandWrittenLinesMatchTheRows) {
    const char* lines[] = {
        "---\ntitle: Hi\n---\nbody",
        "---  \n\n---\t\n",
        "a $x$ b $$y$ $z$$ $ q$",
        "## Title\n#######  no\n#\n\n   \n#   ",
        "***bi*** ___u___ ****x**** ***",
        "**b** __u__ a**_b**_ **x***",
        "*it* _u_ x*y*z *a * b* _a_b_ *\xc3\xa9*\xc3\xa9",
        "~~s~~ ~~~x~~~ ~~\n~~",
        "``a`b`` ` ``` `` ```` x `` ```````",
        "![alt](u) ![a](b ![](x)) ![x]\n(y)",
        "[t](u) [a](b [c](d)e) [x](\n) [](q) [[a](b)",
        "[t][r] [a[b][c] [][x] [a]\n[b]",
        ">> q\n>\r\nx\n>\nnext\n> \xc2\xa0y",
        "  - item\n\n\n   \n* x\n+\ty\n-x\n\t- [x] done\n- [ ] open\n12. item\n1.x\n",
        "***\n---   \n\n\n___ x\n- - -\n*-*\n",
        "==h== ==a=b== ===x===",
        "[^1] [^] [^a]b] [[Note]] [[a]b]] [[]]",
        "#123 #a1 x#no #a/b-c \xc2\xa0#t #\xd9\xa1\xd9\xa2 #_",
        "| a | b |  \n|x|y\n||\n| a |\n\n\n",
        "T\n===\nU\n-- \nV\n---  \n\nW\r\n===",
        "<span class=\"x\">t</span> <a\nb> </b> <1> <a <b>",
    };
    for (const char* line : lines) {
        expectSameAsTheRows(u16(line));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(RowScanners, GeneratedTextsMatchTheRows) {
    // Marks of every row, their near misses, and the characters whose classes the rows ask about: line
    // terminators, white space that is no blank, letters and digits outside ASCII and outside the BMP, marks.
    const std::vector<std::u16string> pieces = {
        u"*",   u"**",  u"***", u"_",    u"__",  u"___",  u"~",   u"~~",  u"`",   u"``",   u"```", u"$",
        u"$$",  u"=",   u"==",  u"[",    u"]",   u"(",    u")",   u"![",  u"[^",  u"[[",   u"]]",  u"](",
        u"<",   u">",   u"/",   u"<a",   u"</b", u"<x1 ", u"#",   u"##",  u"|",   u"-",    u"---", u"+",
        u"1",   u"12.", u".",   u":",    u"x",   u"ab",   u"x:",  u" ",   u"  ",  u"\t",   u"\n",  u"\n",
        u"\r",  u"\r\n", u"\u2028", u"\u0085", u"\u000b", u"\u00a0", u"\u3000", u"\u00e9", u"e\u0301",
        u"\u0301", u"\U0001D400", u"\U0001D7CE", u"\u0660", u"\u00b2", u"\u2160", u"\u200c", u"_a", u"a_",
        u"\xD800", u"\xDC00", u"- ", u"> ", u"[x] ", u"1. ", u"===", u"a b",
    };
    std::mt19937 random(48);
    for (int round = 0; round < 12000; ++round) {
        std::u16string text;
        if (round % 5 == 0) text = u"---\n";
        const int count = static_cast<int>(random() % 32);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        expectSameAsTheRows(text);
        if (::testing::Test::HasFailure()) return;
    }
}

// Lines of 200,000 code units that make backtracking expressions take quadratic or cubic time: every row, the
// block delimiter and the front-matter keys together look at each unit a bounded number of times.
TEST(RowScanners, WorkGrowsWithTheTextAloneOnLinesThatMakeExpressionsBacktrack) {
    const struct {
        const char* name;
        std::u16string unit;
    } shapes[] = {
        {"links", u"[a]("},          {"images", u"![a]("},         {"links x", u"[x]("},
        {"json", u"{\"a_b\":[1,{\"c\":\"d\"}],\"_e\":\"<f g\"},"},  {"words", u"word "},
        {"no blanks", u"abcdefghij"}, {"bold", u"a**_"},           {"italic", u" *a"},
        {"bold italic", u"***a"},     {"strike", u"~~a"},          {"code", u"```a`a``"},
        {"brackets", u"[[[["},        {"footnotes", u"[^"},         {"tags", u"<a "},
        {"math", u"$a"},              {"marks", u"==a"},            {"hash", u"#a "},
        {"blank lines", u"\n"},       {"blanks", u" \n"},           {"table", u"|a"},
        {"quotes", u"> "},            {"lists", u"- "},             {"numbers", u"1. "},
        {"breaks", u"---\n"},         {"keys", u"a b\n"},           {"underlines", u"x\n===\n"},
    };
    for (const auto& shape : shapes) {
        std::u16string text;
        while (text.size() < 200'000) text += shape.unit;
        const auto rows = highlightPatternRows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            ScanWork work;
            rowMatches(row, text, 0, &work);
            EXPECT_LE(work.examined, 8 * static_cast<int64_t>(text.size())) << shape.name << ", row " << row + 1;
        }
        ScanWork work;
        holdsBlockDelimiter(text, &work);
        frontmatterKeys(text, 0, &work);
        EXPECT_LE(work.examined, 8 * static_cast<int64_t>(text.size())) << shape.name << ", delimiter and keys";
    }
}

TEST(RowScanners, InlineCodeTakesTheLongestFenceThatCloses) {
    // The opening run gives back backquotes until a later run (or the rest of itself) can close it.
    const auto code = [](std::u16string_view text) { return describeMatches(rowMatches(9, text)); };
    EXPECT_EQ(code(u"```a``b`"), "([0,6)[0,2)[2,4)[4,6))");
    EXPECT_EQ(code(u"`````"), "([0,5)[0,2)[2,3)[3,5))");
    EXPECT_EQ(code(u"``\n``"), "");
    EXPECT_EQ(code(u"x``y````z"), "([1,6)[1,3)[3,4)[4,6))");
}

}  // namespace
}  // namespace ombrel::editing
