// Fenced code, "$$" blocks and front matter: what the full pass records, what the paragraph pass does inside and
// around them, how their ranges follow edits, and the log lines of both passes.
#include <gtest/gtest.h>

#include "core/editing/CompletionRules.h"
#include "core/editing/ProtectedRangeIndex.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using Outcome = ParagraphPassResult::Outcome;
using testing::describe;
using testing::describeFullPass;
using testing::u16;

// The paragraph pass after replacing `removed` units at `at` of `before` by `inserted`, with the ranges of a full
// pass over `before` cached.
struct Edited {
    std::u16string text;
    ParagraphPassResult result;
};
Edited editAndPass(std::string_view before, int32_t at, int32_t removed, std::string_view inserted) {
    std::u16string text = u16(before);
    auto cached = fullPass(text).protectedRanges;
    std::u16string insertion = u16(inserted);
    text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(removed), insertion);
    TextChange change{at, removed, static_cast<int32_t>(insertion.size())};
    return {text, paragraphPass(text, change, cached)};
}

TEST(ProtectedBlocks, BoldInsideAFenceStaysCode) {
    EXPECT_EQ(describeFullPass("```js\n**b**\n```"), "[0,3) syntax; [3,15) code");
    EXPECT_EQ(fullPass(u"```js\n**b**\n```").protectedRanges,
              (std::vector<ProtectedRange>{{0, 15, ProtectedBlockKind::code}}));
    EXPECT_TRUE(fullPass(u"```\n**b**").protectedRanges.empty()) << "an unclosed fence protects nothing";
}

TEST(ProtectedBlocks, MathBlockInsideAFenceIsStillMath) {
    auto result = fullPass(u"```\n$$\nx\n$$\n```");
    EXPECT_EQ(result.protectedRanges, (std::vector<ProtectedRange>{{0, 15, ProtectedBlockKind::code},
                                                                    {4, 7, ProtectedBlockKind::math}}));
    EXPECT_EQ(describe(result.runs, {0, 15}),
              "[0,3) syntax; [3,4) code; [4,6) syntax; [6,9) math; [9,11) syntax; [11,15) code");
}

TEST(ProtectedBlocks, FenceInsideFrontMatterIsStillCode) {
    // The front matter's "```: x" line is a key line, so the reader accepts the block.
    auto result = fullPass(u"---\n```: x\n---\ncode\n```\n");
    EXPECT_EQ(result.protectedRanges, (std::vector<ProtectedRange>{{0, 15, ProtectedBlockKind::frontmatter},
                                                                    {4, 19, ProtectedBlockKind::code}}));
}

TEST(ProtectedBlocks, TypingInsideAFenceColoursTheParagraphAsCode) {
    auto [text, r] = editAndPass("```\nab\n```\n", 5, 0, "x");
    EXPECT_EQ(r.outcome, Outcome::insideProtectedBlock);
    EXPECT_EQ(r.insideKind, ProtectedBlockKind::code);
    EXPECT_EQ(r.paragraph, (TextRange{4, 4}));
    EXPECT_EQ(r.shiftedRanges, (std::vector<ProtectedRange>{{0, 11, ProtectedBlockKind::code}}));
    EXPECT_EQ(describe(r.runs, r.paragraph), "[4,8) code");
    EXPECT_EQ(paragraphPassLogText("textDidChange", r.paragraph, 0, true),
              "highlightAround(textDidChange): inside protected block, {4, 4} in 0ms");
}

TEST(ProtectedBlocks, TypingInFrontMatterColoursItsKeys) {
    auto [text, r] = editAndPass("---\ntitle: a\n---\n", 5, 0, "x");
    EXPECT_EQ(r.outcome, Outcome::insideProtectedBlock);
    EXPECT_EQ(r.insideKind, ProtectedBlockKind::frontmatter);
    EXPECT_EQ(describe(r.runs, r.paragraph), "[4,10) heading; [10,11) syntax; [11,14) frontmatter");
}

TEST(ProtectedBlocks, ADelimiterLineInTheParagraphAsksForAFullPass) {
    auto [text, r] = editAndPass("a\nb", 2, 0, "$$");
    EXPECT_EQ(r.outcome, Outcome::blockDelimiter);
    EXPECT_TRUE(r.runs.empty());
    EXPECT_EQ(blockDelimiterReason("textDidChange"), "textDidChange-blockDelim");
    for (const char* line : {"```js", "---  ", "$$ x"})
        EXPECT_EQ(editAndPass("a", 1, 0, std::string("\n") + line).result.outcome, Outcome::blockDelimiter) << line;
    EXPECT_EQ(editAndPass("a", 1, 0, "\n--- x").result.outcome, Outcome::styled);
}

TEST(ProtectedBlocks, DeletingTheOpeningFenceLineOnlyShrinksTheBlock) {
    auto [text, r] = editAndPass("```\nline1\nline2\n```\n", 0, 4, "");
    EXPECT_EQ(text, u"line1\nline2\n```\n");
    EXPECT_EQ(r.outcome, Outcome::insideProtectedBlock) << "no full pass";
    EXPECT_EQ(r.shiftedRanges, (std::vector<ProtectedRange>{{0, 15, ProtectedBlockKind::code}}));
    EXPECT_EQ(describe(r.runs, r.paragraph), "[0,6) code");
}

TEST(ProtectedBlocks, AnEmptyParagraphCountsAsInsideTheFirstCachedRange) {
    // Deleting the last character leaves an empty last line, far from the front matter.
    auto [text, r] = editAndPass("---\nk: v\n---\n```\nx\n```\nz\nq", 25, 1, "");
    EXPECT_EQ(r.paragraph, (TextRange{25, 0}));
    EXPECT_EQ(r.outcome, Outcome::insideProtectedBlock);
    EXPECT_EQ(r.insideKind, ProtectedBlockKind::frontmatter);
    EXPECT_TRUE(r.runs.empty());
    EXPECT_EQ(editAndPass("z\nq", 2, 1, "").result.outcome, Outcome::styled) << "no cached range";
}

TEST(ProtectedBlocks, MatchesOverlappingACachedRangeAreSkippedInTheParagraphPass) {
    // Cached ranges drift between full passes; a paragraph only partly inside one is styled around it.
    std::u16string text = u"**a** **b**";
    std::vector<ProtectedRange> cached{{2, 2, ProtectedBlockKind::code}};
    auto r = paragraphPass(text, {10, 0, 1}, cached);
    EXPECT_EQ(r.outcome, Outcome::styled);
    EXPECT_EQ(describe(r.runs, r.paragraph), "[6,8) syntax; [8,9) bold+bold; [9,11) syntax");
}

TEST(ProtectedBlocks, RemovingHighlightMarkersClearsTheBackground) {
    auto [text, r] = editAndPass("==w==", 0, 2, "");
    EXPECT_EQ(r.outcome, Outcome::styled);
    EXPECT_EQ(describe(r.runs, r.paragraph), "") << "the base look has no background";
}

TEST(ProtectedBlocks, RangesFollowEdits) {
    const ProtectedRange block{10, 20, ProtectedBlockKind::code};  // [10, 30)
    struct Case {
        TextChange change;
        ProtectedRange shifted;
    } cases[] = {
        {{0, 0, 5}, {15, 20}},    // five inserted before: moved right
        {{15, 3, 0}, {10, 17}},   // three deleted inside: shorter
        {{30, 0, 4}, {10, 20}},   // typed at its end: stays outside
        {{10, 0, 2}, {12, 20}},   // typed at its start: stays outside
        {{35, 2, 1}, {10, 20}},   // after it: unchanged
        {{5, 10, 0}, {5, 15}},    // deleted from before into it: starts at the edit
        {{5, 30, 3}, {8, 0}},     // the whole block replaced: empty, after the new text
        {{25, 10, 1}, {10, 15}},  // deleted from inside past its end: ends at the edit
        {{12, 4, 9}, {10, 25}},   // replaced inside
    };
    for (const Case& c : cases) {
        auto out = shiftProtectedRanges(std::vector<ProtectedRange>{block}, c.change);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], (ProtectedRange{c.shifted.location, c.shifted.length, ProtectedBlockKind::code}))
            << c.change.location << "," << c.change.removedLength << "," << c.change.insertedLength;
    }
}

TEST(ProtectedBlocks, NoCompletionInsideABlock) {
    std::u16string text = u"```\n[[\n```\n[[";
    auto ranges = fullPass(text).protectedRanges;
    EXPECT_EQ(CompletionRules::completionTrigger(text, 6, u"[", ranges), std::nullopt);
    EXPECT_EQ(CompletionRules::completionTrigger(text, 13, u"[", ranges), 11);
}

TEST(ProtectedBlocks, TheIndexAnswersAsAScanOfEveryRangeWouldAtEveryPosition) {
    using Kind = ProtectedBlockKind;
    const std::vector<ProtectedRange> cases[] = {
        // As the highlighter lists them: front matter, code, then math, here a math block before the code and one
        // inside it.
        fullPass(u"---\na: b\n---\n$$\nx\n$$\ntext\n```\n$$\ny\n$$\n```\nmore\n$$\nz\n$$\n").protectedRanges,
        // Nested, overlapping, empty, touching and out of order.
        {{20, 5, Kind::math}, {0, 30, Kind::code}, {40, 0, Kind::code}, {10, 3, Kind::math}, {30, 5, Kind::code},
         {35, 2, Kind::math}, {33, 10, Kind::math}, {50, 1, Kind::code}},
        {{5, 0, Kind::code}},
        {},
    };
    const auto byStart = [](const ProtectedRange& a, const ProtectedRange& b) { return a.location < b.location; };
    ASSERT_FALSE(std::is_sorted(cases[0].begin(), cases[0].end(), byStart)) << "the highlighter's list is out of order";
    for (const std::vector<ProtectedRange>& ranges : cases) {
        const ProtectedRangeIndex index(ranges);
        int32_t last = 0;
        for (const ProtectedRange& range : ranges) last = std::max(last, range.end());
        for (int32_t at = -1; at <= last + 1; ++at) {
            const bool scanned =
                std::any_of(ranges.begin(), ranges.end(), [at](const ProtectedRange& r) { return r.contains(at); });
            EXPECT_EQ(index.contains(at), scanned) << "at " << at << " of " << ranges.size() << " ranges";
        }
    }
}

TEST(ProtectedBlocks, LogLines) {
    EXPECT_EQ(fullPassLogText("appearance", 1234, 5), "highlightAll(appearance): 1234 chars in 5ms");
    EXPECT_EQ(fullPassLogText("", 0, 0), "highlightAll: 0 chars in 0ms");
    EXPECT_EQ(paragraphPassLogText("scratchpad-textDidChange", {10, 20}, 1, false),
              "highlightAround(scratchpad-textDidChange): {10, 20} in 1ms");
}

}  // namespace
}  // namespace ombrel::editing
