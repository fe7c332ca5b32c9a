// What a reply shows while streaming: each Markdown mark of the table goes, the words stay, and line breaks of
// every kind are respected.
#include <gtest/gtest.h>

#include "core/parse/DisplayText.h"

namespace ombrel {
namespace {

TEST(DisplayText, EachMarkGoesAndItsWordsStay) {
    const struct {
        const char* markdown;
        const char* shown;
    } cases[] = {
        {"## H", "H"},
        {"###### six\n####### seven", "six\n####### seven"},
        {"#tag", "#tag"},
        {"**bold** and __strong__", "bold and strong"},
        {"*em* and _em_", "em and em"},
        {"~~gone~~", "gone"},
        {"a `code` span", "a code span"},
        {"[t](u)", "t"},
        {"![i](p)", "i"},
        {"- a\n* b\n+ c\n  - d", "\u2022 a\n\u2022 b\n\u2022 c\n\u2022 d"},
        {"> q\n>no space", "q\nno space"},
        {"x\n---\ny", "x\n\ny"},
        {"***", ""},
        {"___  ", ""},
        {"snake_case_name", "snakecasename"},
        {"2 * 3 * 4", "2  3  4"},
        {"", ""},
        {"plain text, nothing to do", "plain text, nothing to do"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayText(c.markdown), c.shown) << c.markdown;
}

// ICU's multi-line "$" matches before CR LF and U+2028, and "." never crosses them, so a rule line goes whatever
// the line ends and emphasis never spans two lines.
TEST(DisplayText, LineTerminatorsOfEveryKind) {
    EXPECT_EQ(displayText("x\r\n---\r\ny"), "x\r\n\r\ny");
    EXPECT_EQ(displayText("x\u2028---\u2028y"), "x\u2028\u2028y");
    EXPECT_EQ(displayText("**a\u2028b**"), "**a\u2028b**");
    EXPECT_EQ(displayText("**a\nb**"), "**a\nb**");
    EXPECT_EQ(displayText("caf\u00e9 **\u00fcber** \U0001F600"), "caf\u00e9 \u00fcber \U0001F600");
}

}  // namespace
}  // namespace ombrel
