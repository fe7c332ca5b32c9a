// Each row of the highlighter's pattern table, and the quirks its rows produce, as the looks of a full pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/editing/HighlightPatterns.h"
#include "core/parse/Regex.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using testing::describeFullPass;
using testing::u16;

TEST(HighlightRows, TableHasItsTwentyFiveRowsAndAllCompile) {
    auto rows = highlightPatternRows();
    ASSERT_EQ(rows.size(), 25u);
    std::vector<HighlightStyle> styles;
    for (const auto& row : rows) {
        styles.push_back(row.style);
        EXPECT_NO_THROW(Regex(row.pattern, row.lines ? UREGEX_MULTILINE : 0)) << row.pattern;
    }
    using S = HighlightStyle;
    EXPECT_EQ(styles, (std::vector<S>{S::frontmatter, S::codeBlock, S::mathBlock, S::mathInline, S::heading,
                                      S::boldItalic, S::bold, S::italic, S::strikethrough, S::inlineCode, S::link,
                                      S::link, S::link, S::blockquote, S::listMarker, S::listMarker, S::listMarker,
                                      S::syntax, S::highlight, S::footnote, S::wikiLink, S::tag, S::syntax,
                                      S::heading, S::htmlTag}));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.lines; }), 10);
    // Rows 4, 9-13, 19 and 20 hold real line feeds inside their brackets.
    for (int row : {4, 9, 10, 11, 12, 13, 19, 20})
        EXPECT_NE(rows[static_cast<std::size_t>(row - 1)].pattern.find('\n'), std::string_view::npos) << row;
}

TEST(HighlightRows, EachRowStylesItsMatch) {
    struct Case {
        int row;
        const char* text;
        const char* looks;
    } cases[] = {
        {1, "---\ntitle: Hi\n---\nbody",
         "[0,3) syntax; [3,4) frontmatter; [4,9) heading; [9,10) syntax; [10,18) frontmatter"},
        {2, "```js\n**b**\n```\nafter", "[0,3) syntax; [3,15) code"},
        {3, "$$\nx\n$$", "[0,2) syntax; [2,5) math; [5,7) syntax"},
        {4, "a $x$ b $$y", "[2,3) syntax; [3,4) math; [4,5) syntax"},
        {5, "## Title", "[0,3) syntax; [3,8) heading H+bold"},
        {6, "***bi***", "[0,3) syntax; [3,5) bold+bold+italic; [5,8) syntax"},
        {7, "**b** __u__", "[0,2) syntax; [2,3) bold+bold; [3,5) syntax; [6,8) syntax; [8,9) bold+bold; [9,11) syntax"},
        {8, "*it* _u_ x*y*z", "[0,1) syntax; [1,3) italic+italic; [3,4) syntax; [5,6) syntax; [6,7) italic+italic; [7,8) syntax"},
        {9, "~~s~~", "[0,2) syntax; [2,3) syntax+strike; [3,5) syntax"},
        {10, "``a`b``", "[0,2) syntax; [2,5) code; [5,7) syntax"},
        {11, "![alt](u)", "[0,2) syntax; [2,5) link; [5,9) syntax"},
        {12, "[t](u)", "[0,1) syntax; [1,2) link; [2,6) syntax"},
        {13, "[t][r]", "[0,1) syntax; [1,2) link; [2,3) syntax"},
        {14, ">> q", "[0,3) syntax; [3,4) blockquote"},
        {15, "  - item", "[0,4) syntax"},
        {16, "12. item", "[0,4) syntax"},
        {17, "- [x] task", "[0,6) syntax"},
        {18, "***", "[0,3) syntax"},
        {19, "==h==", "[0,2) syntax; [2,3) highlight+bg:highlightBg; [3,5) syntax"},
        {20, "[^1]", "[0,4) footnote"},
        {21, "[[Note]]", "[0,2) syntax; [2,6) wikiLink; [6,8) syntax"},
        {22, "#123 #a1 x#no #a/b-c", "[5,6) syntax; [6,8) tag; [14,15) syntax; [15,20) tag"},
        {23, "| a | b |", "[0,9) syntax"},
        {24, "T\n===", "[0,1) syntax; [2,5) heading H+bold"},
        {25, "<span class=\"x\">t</span>", "[0,16) HTMLTag; [17,24) HTMLTag"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeFullPass(c.text), c.looks) << "row " << c.row << ": " << c.text;
}

TEST(HighlightRows, QuirksOfTheRows) {
    struct Case {
        const char* text;
        const char* looks;
    } cases[] = {
        // "\s+" crosses the line feed: one heading over two lines.
        {"#\nnext line", "[0,2) syntax; [2,11) heading H+bold"},
        // Bold inside a heading takes the base size; its markers keep the heading font.
        {"# Title **b**", "[0,2) syntax; [2,8) heading H+bold; [8,10) syntax H+bold; [10,11) bold+bold; [11,13) syntax H+bold"},
        // Front matter without a final line feed: the closing line in the syntax colour.
        {"---\ntitle: Hi\n---",
         "[0,3) syntax; [3,4) frontmatter; [4,9) heading; [9,10) syntax; [10,14) frontmatter; [14,17) syntax"},
        // Front matter the reader rejects: a thematic break, then a setext underline.
        {"---\nnot yaml\n---\ntext", "[0,3) syntax; [4,12) syntax; [13,16) heading H+bold"},
        // An unclosed fence is plain Markdown: its backquotes read as inline code.
        {"```\n**b**", "[0,1) syntax; [1,2) code; [2,3) syntax; [4,6) syntax; [6,7) bold+bold; [7,9) syntax"},
        // A list marker two blank lines below a fence keeps its colour: the block ends with its closing line.
        {"```\nx\n```\n\n\n- b", "[0,3) syntax; [3,9) code; [10,14) syntax"},
    };
    for (const Case& c : cases) EXPECT_EQ(describeFullPass(c.text), c.looks) << c.text;
}

TEST(HighlightRows, ParagraphLineAboveDashesIsBothBreakAndSetextHeading) {
    std::u16string text = u"Para\n---";
    auto runs = fullPass(text).runs;
    const StyleAttributes syntax{HighlightColor::themeSyntax, std::nullopt, false, std::nullopt};
    EXPECT_NE(std::find(runs.begin(), runs.end(), StyleRun{5, 3, syntax}), runs.end()) << "thematic break";
    EXPECT_EQ(testing::describe(runs, {0, 8}), "[0,4) syntax; [5,8) heading H+bold");
}

TEST(HighlightRows, EmptyTextHasNoRunsAndNoBlocks) {
    auto result = fullPass(u"");
    EXPECT_TRUE(result.runs.empty());
    EXPECT_TRUE(result.protectedRanges.empty());
}

TEST(HighlightRows, PassesRunOnManyThreadsAtOnce) {
    // The first use builds the shared table; every thread starts at once and must see the same table.
    std::u16string text = u"---\nk: v\n---\n# T **b**\n```\nx\n```\n$$\ny\n$$\n[[L]] #t ==h==\n";
    std::vector<FullPassResult> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&] { result = fullPass(text); });
    for (auto& t : threads) t.join();
    auto expected = fullPass(text);
    for (const auto& result : results) {
        EXPECT_EQ(result.runs, expected.runs);
        EXPECT_EQ(result.protectedRanges, expected.protectedRanges);
    }
    EXPECT_EQ(expected.protectedRanges.size(), 3u);
}

}  // namespace
}  // namespace ombrel::editing
