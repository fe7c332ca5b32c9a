// The line diff: the script's edge cases, canonical equivalence, its invariants on random inputs, and the bounded
// form the review uses.
#include <gtest/gtest.h>

#include <random>

#include "core/editing/MyersDiff.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using MyersDiff::Op;
using testing::u16;

Op eq(std::string_view s) { return Op::equal(u16(s)); }
Op rm(std::string_view s) { return Op::removed(u16(s)); }
Op add(std::string_view s) { return Op::added(u16(s)); }

TEST(MyersDiff, EdgeCases) {
    struct Case {
        std::string oldText, newText;
        std::vector<Op> ops;
    } cases[] = {
        {"a\nb\nc", "a\nb\nc", {eq("a"), eq("b"), eq("c")}},
        {"a", "b", {rm("a"), add("b")}},
        {"", "x", {rm(""), add("x")}},
        {"a\nb\n", "a\nc\n", {eq("a"), rm("b"), add("c"), eq("")}},
        {"x\r", "x", {rm("x\r"), add("x")}},
        {"a\nb", "a\nb\nc\nd", {eq("a"), eq("b"), add("c"), add("d")}},
        {"a\nb\n", "a\nb\nc\n", {eq("a"), eq("b"), add("c"), eq("")}},
        {"a\nb", "", {rm("a"), rm("b"), add("")}},
        {"x\na\nb", "a\nb\ny", {rm("x"), eq("a"), eq("b"), add("y")}},
        // Trimming a common tail would give removed x, added a, equal a.
        {"x\na", "a\na", {rm("x"), eq("a"), add("a")}},
    };
    for (const Case& c : cases) EXPECT_EQ(MyersDiff::lineDiff(u16(c.oldText), u16(c.newText)), c.ops) << c.oldText;
}

TEST(MyersDiff, IdenticalTextsNeedOneSnapshot) {
    auto lines = MyersDiff::splitLines(u"a\nb\n");
    EXPECT_EQ(MyersDiff::trace(lines, lines).size(), 1u);
}

TEST(MyersDiff, CanonicallyEqualLinesAreEqual) {
    // Precomposed and decomposed é: one equal line carrying the old text.
    auto ops = MyersDiff::lineDiff(u"caf\u00e9\nx", u"cafe\u0301\ny");
    EXPECT_EQ(ops, (std::vector<Op>{Op::equal(u"caf\u00e9"), Op::removed(u"x"), Op::added(u"y")}));
    EXPECT_EQ(MyersDiff::lineDiff(u"A", u"a"), (std::vector<Op>{Op::removed(u"A"), Op::added(u"a")}));
}

TEST(MyersDiff, ATraceOfOtherLinesIsRefused) {
    auto a = MyersDiff::splitLines(u"a\nb\nc\nd");
    auto b = MyersDiff::splitLines(u"x\ny");
    auto t = MyersDiff::trace(a, b);
    EXPECT_THROW(MyersDiff::backtrack(b, a, MyersDiff::trace(a, a)), std::invalid_argument);
    EXPECT_NO_THROW(MyersDiff::backtrack(a, b, t));
}

std::u16string randomText(std::mt19937& random, int maxLines) {
    static const char16_t* pieces[] = {u"a", u"b", u"c", u"", u"d\r", u"caf\u00e9", u"cafe\u0301"};
    std::u16string text;
    int lines = static_cast<int>(random() % static_cast<unsigned>(maxLines + 1));
    for (int i = 0; i < lines; ++i) {
        if (i > 0) text += u'\n';
        text += pieces[random() % std::size(pieces)];
    }
    return text;
}

// The script rebuilds both sides, counts every line once and puts removals before additions in each run of
// changes; the bounded form agrees below its cap and falls back above it.
TEST(MyersDiff, RandomScriptsKeepTheirInvariants) {
    std::mt19937 random(22);
    for (int round = 0; round < 2000; ++round) {
        std::u16string oldText = randomText(random, 12), newText = randomText(random, 12);
        auto ops = MyersDiff::lineDiff(oldText, newText);
        auto a = MyersDiff::splitLines(oldText), b = MyersDiff::splitLines(newText);
        std::size_t ai = 0, bi = 0;
        bool sawAdded = false;
        for (const Op& op : ops) {
            switch (op.kind) {
                case Op::Kind::equal:
                    ASSERT_LT(ai, a.size());
                    ASSERT_LT(bi, b.size());
                    EXPECT_EQ(op.text, a[ai]);
                    EXPECT_TRUE(sys::canonicallyEqual(sys::utf16ToUtf8(a[ai]), sys::utf16ToUtf8(b[bi])));
                    ++ai, ++bi;
                    sawAdded = false;
                    break;
                case Op::Kind::removed:
                    ASSERT_LT(ai, a.size());
                    EXPECT_EQ(op.text, a[ai++]);
                    EXPECT_FALSE(sawAdded) << "a removal after an addition in one run of changes";
                    break;
                case Op::Kind::added:
                    ASSERT_LT(bi, b.size());
                    EXPECT_EQ(op.text, b[bi++]);
                    sawAdded = true;
                    break;
            }
        }
        EXPECT_EQ(ai, a.size());
        EXPECT_EQ(bi, b.size());

        auto bounded = MyersDiff::lineDiffBounded(oldText, newText, 1000);
        EXPECT_FALSE(bounded.fellBack);
        EXPECT_EQ(bounded.ops, ops);
    }
}

TEST(MyersDiff, AScriptNamesTheLinesOfTheBoundedOps) {
    std::mt19937 random(25);
    for (int round = 0; round < 2000; ++round) {
        const std::u16string oldText = randomText(random, 12), newText = randomText(random, 12);
        const auto a = MyersDiff::splitLines(oldText), b = MyersDiff::splitLines(newText);
        // A cap of 3 gives up on most pairs, 1000 on none: both the script of the search and the fallback.
        for (int32_t cap : {3, 1000}) {
            const auto bounded = MyersDiff::lineDiffBounded(oldText, newText, cap);
            const auto script = MyersDiff::lineScriptBounded(a, b, cap);
            EXPECT_EQ(script.fellBack, bounded.fellBack);
            ASSERT_EQ(script.steps.size(), bounded.ops.size());
            for (std::size_t i = 0; i < script.steps.size(); ++i) {
                const MyersDiff::Step step = script.steps[i];
                ASSERT_EQ(step.kind, bounded.ops[i].kind);
                const auto& lines = step.kind == Op::Kind::added ? b : a;
                ASSERT_LT(step.line, lines.size());
                EXPECT_EQ(lines[step.line], bounded.ops[i].text) << "step " << i << " of round " << round;
            }
        }
    }
}

TEST(MyersDiff, BoundedDiffFallsBackPastItsCap) {
    // Common first line, then three old and two new lines that share nothing: distance 5.
    std::u16string oldText = u"same\na\nb\nc", newText = u"same\nx\ny";
    auto below = MyersDiff::lineDiffBounded(oldText, newText, 5);
    EXPECT_FALSE(below.fellBack);
    EXPECT_EQ(below.ops, MyersDiff::lineDiff(oldText, newText));

    // Distance 3 with an equal line in between; a cap of 2 gives up.
    auto above = MyersDiff::lineDiffBounded(u"same\na\nk\nb", u"same\nk\nc", 2);
    EXPECT_TRUE(above.fellBack);
    EXPECT_EQ(above.ops, (std::vector<Op>{eq("same"), rm("a"), rm("k"), rm("b"), add("k"), add("c")}));
    EXPECT_FALSE(MyersDiff::lineDiffBounded(u"same\na\nk\nb", u"same\nk\nc", 3).fellBack);
}

}  // namespace
}  // namespace ombrel::editing
