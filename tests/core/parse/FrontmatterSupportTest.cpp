/*
 * Checks how a leading "---" block is recognised, cut into fields and separated from the body. The
 * named cases run parse() end to end, including the notes it must refuse, while the next two tests
 * feed lines straight to parseFields and looksLikeYAML. The last test ties bodyStart, which works
 * on UTF-16, to the body that parse() finds in the same note as UTF-8.
 */
#include <gtest/gtest.h>

#include "core/parse/FrontmatterSupport.h"
#include "core/sys/Unicode.h"

namespace ombrel::FrontmatterSupport {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in Block's own namespace;
// moved into the unnamed one below, failures would no longer print the fields.
void PrintTo(const Block& b, std::ostream* os) {
    *os << "fields:";
    for (const auto& f : b.fields) *os << " [" << f.key << "=" << f.value << "]";
    *os << " rawText: [" << b.rawText << "] body: [" << b.body << "] lineCount: " << b.lineCount;
}
}  // namespace ombrel::FrontmatterSupport

namespace ombrel {
namespace {

using FrontmatterSupport::Block;
using FrontmatterSupport::Field;

struct BlockCase {
    // Becomes the test's name once other characters are replaced, so two cases must still differ
    // after that.
    const char* name;
    std::string text;
    // No value means that the note has no front matter.
    std::optional<Block> expected;
};

class FrontmatterParse : public ::testing::TestWithParam<BlockCase> {};

TEST_P(FrontmatterParse, GivesTheExpectedBlock) {
    const auto& c = GetParam();
    EXPECT_EQ(FrontmatterSupport::parse(c.text), c.expected) << c.name;
}

// A Block lists fields, raw text, body and line count. The count includes both fences, so two keys
// give 4. Raw text is joined with "\n" even for CR LF notes, while the body keeps its bytes.
// Spaces are allowed around the closing fence but not after the opening one.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FrontmatterParse,
    ::testing::Values(
        BlockCase{"lf", "---\ntitle: A\ntags: [x, y]\n---\nBody\n",
                  Block{{{"title", "A"}, {"tags", "[x, y]"}}, "title: A\ntags: [x, y]", "Body\n", 4}},
        BlockCase{"crlf keeps the body's carriage returns", "---\r\ntitle: A\r\ntags: [x, y]\r\n---\r\nBody\r\n",
                  Block{{{"title", "A"}, {"tags", "[x, y]"}}, "title: A\ntags: [x, y]", "Body\r\n", 4}},
        BlockCase{"closing fence with spaces", "---\na: 1\n  ---  \nrest", Block{{{"a", "1"}}, "a: 1", "rest", 3}},
        BlockCase{"opening fence with a space", "--- \na: 1\n---\n", std::nullopt},
        BlockCase{"adjacent fences", "---\n---\ntext", Block{{}, "", "text", 2}},
        BlockCase{"closing fence last", "---\na: 1\n---", Block{{{"a", "1"}}, "a: 1", "", 3}},
        BlockCase{"line without colon", "---\ntitle: A\njust text\n---\n", std::nullopt},
        BlockCase{"indented first line", "---\n  a: 1\n---\n", std::nullopt},
        BlockCase{"list item first", "---\n- a\n---\n", std::nullopt},
        BlockCase{"comment before a key", "---\n# note\na: 1\n---\n", Block{{{"a", "1"}}, "# note\na: 1", "", 4}},
        BlockCase{"no closing fence", "---\na: 1\nb: 2\n", std::nullopt},
        BlockCase{"not at the start", "\n---\na: 1\n---\n", std::nullopt},
        BlockCase{"only a fence", "---", std::nullopt}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names: "closing fence
        // last" becomes "closing_fence_last".
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Continuation lines are trimmed and joined with "\n", and a blank line is kept only if more of
// the value follows. The first colon splits, so "time: 10:30" keeps "10:30". Repeated keys both
// stay, and lines that belong to no key are skipped.
TEST(FrontmatterFields, FollowTheLineRules) {
    struct Case {
        std::vector<std::string_view> lines;
        std::vector<Field> fields;
    } cases[] = {
        {{"tags:", "  - a", "  - b"}, {{"tags", "- a\n- b"}}},
        {{"key: value", "", "  more"}, {{"key", "value\n\nmore"}}},
        {{"key:", "", "other: x"}, {{"key", ""}, {"other", "x"}}},
        {{"time: 10:30"}, {{"time", "10:30"}}},
        {{"a: 1", "a: 2"}, {{"a", "1"}, {"a", "2"}}},
        {{"  orphan", "a: 1", "# comment", "no colon", ": empty key"}, {{"a", "1"}}},
        {{"list:", "- x", "\t- y"}, {{"list", "- x\n- y"}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FrontmatterSupport::parseFields(c.lines), c.fields);
}

// Stricter than parseFields: one line that is neither key, continuation, comment nor blank rejects
// the whole list, and a continuation needs a key before it.
TEST(FrontmatterLooksLikeYAML, AcceptsKeysContinuationsAndComments) {
    EXPECT_TRUE(FrontmatterSupport::looksLikeYAML({}));
    EXPECT_TRUE(FrontmatterSupport::looksLikeYAML({"", "# c", "a: 1", "  more", "- item"}));
    EXPECT_FALSE(FrontmatterSupport::looksLikeYAML({"  more", "a: 1"}));
    EXPECT_FALSE(FrontmatterSupport::looksLikeYAML({"a: 1", "plain"}));
    EXPECT_FALSE(FrontmatterSupport::looksLikeYAML({" : x"}));
    // A no-break space is white space too.
    EXPECT_FALSE(FrontmatterSupport::looksLikeYAML({"\u00a0a: 1"}));
}

// Where the body starts in the UTF-16 text is where parse() finds it in the UTF-8 text.
TEST(FrontmatterBodyStart, IsWhereParseFindsTheBody) {
    for (std::string_view note :
         {"---\ntitle: x\n---\nbody", "---\r\ntitle: \u00e9\r\n  ---  \r\nbody\r\n", "---\ntitle: x\n---", "---\nplain text\n---\nbody",
          "---\ntitle: x\nno closing\n", "--- \ntitle: x\n---\nbody", "\ufeff---\ntitle: x\n---\nbody", "---\n---\nbody",
          "---\na: ---\n---\nbody", "text\n---\nx: y\n---\n"}) {
        const auto block = FrontmatterSupport::parse(note);
        const std::u16string text = sys::utf8ToUtf16(note);
        const auto start = FrontmatterSupport::bodyStart(text);
        // Both must agree on whether there is a block at all; this also guards the dereference of
        // start below.
        ASSERT_EQ(start.has_value(), block.has_value()) << note;
        // Offsets can't be compared directly, since "é" is two bytes in UTF-8 but one UTF-16 unit,
        // so the remaining text is converted back and compared.
        if (block) EXPECT_EQ(sys::utf16ToUtf8(std::u16string_view(text).substr(*start)), block->body) << note;
    }
}

}  // namespace
}  // namespace ombrel
