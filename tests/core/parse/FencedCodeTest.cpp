// The linear fence scanner must find exactly what the fenced-code expression finds.
#include <gtest/gtest.h>

#include <random>

#include "core/parse/FencedCode.h"

namespace ombrel {
namespace {

std::vector<std::pair<int32_t, int32_t>> byExpression(const icu::UnicodeString& text) {
    // The group can backtrack, which decides odd cases: an opening of four backticks may shrink to
    // three, leaving the fourth to the rest of its line, so a line of three can close it. A line
    // of four doesn't close an opening of three, because only spaces and tabs may follow the
    // repeated group.
    static const Regex fence(R"(^((?:`{3,}|~{3,}))[^\n]*\n([\s\S]*?)^\1[ \t]*$)", UREGEX_MULTILINE);
    std::vector<std::pair<int32_t, int32_t>> out;
    fence.forEachMatch(text, [&](const icu::RegexMatcher& m) {
        auto r = groupRange(m, 0);
        out.emplace_back(r.start, r.end);
    });
    return out;
}

std::vector<std::pair<int32_t, int32_t>> byScanner(const icu::UnicodeString& text) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (auto r : fencedCodeRanges(text)) out.emplace_back(r.start, r.end);
    return out;
}

icu::UnicodeString u16(const std::string& s) { return icu::UnicodeString::fromUTF8(s); }

// Offsets count UTF-16 units and leave out the newline after the closing fence: the first case is
// the range 0 to 12.
TEST(FencedCode, HandPickedCasesMatchTheExpression) {
    const char* cases[] = {
        "```\ncode\n```\n",          "````\na\n```\nb\n````",  "````\na\n```\nb",        "```js\nx\n```  \t\ny",
        "```\nx\n ```\n```",         "~~~\n```\n~~~",          "```\n",                   "```",
        "```\n```",                  "```\n\n```\n```\n\n```", "``` x ```\nq\n```",       "text\n```\na\r```\nb",
        "```\na\u2028```\u2028z",    "~~~~~\n~~~~\n~~~\n~~~",  "```\n````\n```",          "x```\n```\n```",
    };
    for (const char* c : cases) EXPECT_EQ(byScanner(u16(c)), byExpression(u16(c))) << c;
}

TEST(FencedCode, GeneratedTextsMatchTheExpression) {
    // Lines drawn from fence-like pieces, so opening, closing and near-miss lines meet in every order.
    const std::vector<std::string> pieces = {"```", "````", "~~~", "~~~~", "``` ", "```js", "``", "text",
                                             "",    " ```", "```\t", "~~~ x", "\r",  "a```"};
    // LF is listed three times so that it ends about three lines in five.
    const std::vector<std::string> ends = {"\n", "\n", "\n", "\r", "\u2028"};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int lines = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < lines; ++i) text += pieces[random() % pieces.size()] + ends[random() % ends.size()];
        // Half the texts lose their last byte. An LF or CR vanishes, leaving the last line open; a
        // cut U+2028 decodes as U+FFFD.
        if (random() % 2) text.pop_back();
        ASSERT_EQ(byScanner(u16(text)), byExpression(u16(text))) << text;
    }
}

// Every fence line carries "lang", so none can close another. Searching to the end from each of
// the 20,000 openings would visit about 400 million lines.
TEST(FencedCode, ManyUnclosedFencesStayCheap) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "```lang\nline\n";
    EXPECT_TRUE(byScanner(u16(text)).empty());
}

}  // namespace
}  // namespace ombrel
