// The linear block scanners must find what the code and math rows of the pattern table find, except that a block
// ends with its closing line where the rows run on over the blank lines below it.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <random>

#include "core/editing/BlockScanners.h"
#include "core/editing/HighlightPatterns.h"
#include "core/parse/Regex.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using testing::u16;

// The range covers line feed, vertical tab, form feed and carriage return. Together with the other
// three these are ICU's line terminators for a multiline "$", so the cut below agrees with the
// rows on where a line ends.
bool isTerminator(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Both expressions are compiled on the first call and live until the program ends. The indexes
// count from zero, and a style other than codeBlock gets the math row.
const Regex& rowExpression(HighlightStyle style) {
    static const Regex code(highlightPatternRows()[1].pattern, UREGEX_MULTILINE);
    static const Regex math(highlightPatternRows()[2].pattern, UREGEX_MULTILINE);
    return style == HighlightStyle::codeBlock ? code : math;
}

// What the row finds, with each block cut at the end of its closing line. The closing marker starts where the last
// group ends and is as long as the opening one ("$$" for math).
std::vector<RowMatch> byExpressionWithEndRule(const std::u16string& text, HighlightStyle style) {
    std::vector<RowMatch> out;
    // This constructor aliases the buffer without copying it, and false promises no terminating
    // zero. The string is valid only while `text` lives unchanged.
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    rowExpression(style).forEachMatch(u, [&](const icu::RegexMatcher& m) {
        RowMatch r;
        r.rangeCount = m.groupCount() + 1;
        for (int32_t g = 0; g < r.rangeCount; ++g) {
            MatchRange range = groupRange(m, g);
            r.groups[static_cast<std::size_t>(g)] = {range.start, range.end};
        }
        bool code = style == HighlightStyle::codeBlock;
        // In "```\ncode\n```\n" group 3 ends at 9 and the opening fence is 3 long, which gives 12.
        // In "$$\nx\n$$" group 1 ends at 5, which gives 7. The loop then takes in the rest of the
        // closing line.
        int32_t end = code ? r.groups[3].end + (r.groups[1].end - r.groups[1].start) : r.groups[1].end + 2;
        while (end < r.groups[0].end && !isTerminator(text[end])) ++end;
        // What is cut off must be blank, or the shortened expectation would hide text that the row
        // matched.
        for (int32_t i = end; i < r.groups[0].end; ++i)
            EXPECT_TRUE(u_hasBinaryProperty(text[i], UCHAR_WHITE_SPACE)) << "the row ran on over more than blank lines";
        r.groups[0].end = end;
        out.push_back(r);
    });
    return out;
}

// A failed ASSERT leaves only this function, so a caller with many notes has to check for failures
// itself.
void expectSameBlocks(const std::u16string& text) {
    for (HighlightStyle style : {HighlightStyle::codeBlock, HighlightStyle::mathBlock}) {
        auto expected = byExpressionWithEndRule(text, style);
        auto found = style == HighlightStyle::codeBlock ? fencedCodeBlocks(text) : mathBlocks(text);
        // The loop indexes both lists with one counter, so their sizes must agree first.
        ASSERT_EQ(found.size(), expected.size()) << sys::utf16ToUtf8(text);
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_EQ(found[i].rangeCount, expected[i].rangeCount);
            EXPECT_EQ(found[i].groups, expected[i].groups) << sys::utf16ToUtf8(text);
        }
    }
}

TEST(BlockScanners, HandWrittenNotesMatchTheRows) {
    const char* notes[] = {
        "```\ncode\n```\n",
        "````\na\n```\nb\n````",
        "````\na\n```\nb",  // the fence gives back a backquote to close at three
        "```js\nx\n```  \t\n\n\n- y",
        "```\n```",
        "```\n\n```\n```\n\n```",
        "```\n$$\nx\n$$\n```",
        "---\n```: x\n---\ncode\n```\n",
        "```\nnever closed\n",
        "$$\nx\n$$\n\n$$\ny\n$$ \n",
        "$$\n$$$\n$$",
        "$$ \nx\n$$",
        "text ```\n```\n```",
        "```\r\nx\r\n```\r\n",
        "```\nx\r```\ny",
        "```\na\u2028```\u2028z",
        "```\nx\n```\u00a0\u00a0\ny",
        "```\nx\n``` x\n```",
        "```\nx\n ```\n```",
    };
    // Each note goes through both styles, so "$$" lines inside a fence are also compared as math.
    for (const char* note : notes) expectSameBlocks(u16(note));
}

TEST(BlockScanners, GeneratedNotesMatchTheRows) {
    const std::vector<std::string> pieces = {"```", "````", "```js", "``",   "$$",  "$$ ", "$$$", " $$", "text",
                                             "",    "---",  "a: b",  "```\t", "x```", "  ",  "`````", "$$x"};
    const std::vector<std::string> ends = {"\n", "\n", "\n", "\n", "\r\n", "\r", "\u2028", "\u00a0\n", "\xc2\x85"};
    std::mt19937 random(22);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        int lines = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < lines; ++i) text += pieces[random() % pieces.size()] + ends[random() % ends.size()];
        // Every line adds an ending, so there is always a byte to remove. A note ending in "$$\n"
        // then ends right at its marker.
        if (random() % 2) text.pop_back();
        expectSameBlocks(u16(text));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(BlockScanners, OffsetsShiftEveryGroup) {
    // The text is 7 units long, so the block spans 0 to 7 and its content "x\n" 3 to 5, each moved
    // by 100.
    auto blocks = mathBlocks(u"$$\nx\n$$", 100);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].groups[0], (GroupSpan{100, 107}));
    EXPECT_EQ(blocks[0].groups[1], (GroupSpan{103, 105}));
}

TEST(BlockScanners, ManyUnclosedBlocksFindNothing) {
    std::u16string text;
    // With 20,000 openings, a search to the end of the text from each one would take quadratic
    // time.
    for (int i = 0; i < 20000; ++i) text += u"```lang\n$$\nline\n";
    EXPECT_TRUE(fencedCodeBlocks(text).empty());
    EXPECT_EQ(mathBlocks(text).size(), 10000u) << "each \"$$\" line closes the one before";
}

}  // namespace
}  // namespace ombrel::editing
