// The formatting commands as edits: what replaces what, and what is selected afterwards.
#include <gtest/gtest.h>

#include "core/editing/FormattingCommands.h"
#include "tests/core/editing/HighlightTestSupport.h"

namespace ombrel::editing {
namespace {

using FormattingCommands::Command;
using FormattingCommands::TextEdit;
using testing::u16;

// The text after applying the edit, with the selection marked: "|" for a caret, "[...]" around a selection.
std::string applied(const std::u16string& text, const TextEdit& e) {
    std::u16string out = text;
    // The range counts in the old text but selectionAfter in the edited one, so the markers can go
    // in only after this replacement.
    out.replace(static_cast<std::size_t>(e.range.location), static_cast<std::size_t>(e.range.length), e.replacement);
    const TextRange s = e.selectionAfter;
    if (s.length == 0) {
        out.insert(static_cast<std::size_t>(s.location), u"|");
    } else {
        // The closing bracket goes in first because an opening one would move the end by one. For
        // "a**bold text**b" with selection {3, 9}, "]" goes in at 12 and "[" at 3.
        out.insert(static_cast<std::size_t>(s.end()), u"]");
        out.insert(static_cast<std::size_t>(s.location), u"[");
    }
    return sys::utf16ToUtf8(out);
}

// The selection counts UTF-16 units of the converted text, not bytes of `text`. The same converted
// string goes to both calls, since the edit's range refers to it.
std::string run(Command command, std::string_view text, TextRange selection) {
    std::u16string t = u16(text);
    return applied(t, FormattingCommands::edit(command, t, selection));
}

TEST(FormattingCommands, Cases) {
    struct Case {
        Command command;
        const char* text;
        // Location and length, not start and end: {1, 7} in "one\n\nthree\nfour" runs from 1 to 8
        // and so touches three lines. The bullet command marks those lines from their starts and
        // leaves the empty one bare.
        TextRange selection;
        // Written in the notation of `applied`, so a bracket or bar may also belong to the text:
        // the table row ends in its own "|" followed by the caret. Inline commands without a
        // selection leave their placeholder selected, while those that wrap a selection put the
        // caret behind it, except that a link or image selects "url".
        const char* after;
    } cases[] = {
        {Command::toggleBold, "a x b", {2, 1}, "a **x**| b"},
        {Command::toggleBold, "a **x** b", {2, 5}, "a ****x****| b"},  // no toggling: markers nest
        {Command::toggleBold, "ab", {1, 0}, "a**[bold text]**b"},
        {Command::toggleItalic, "", {0, 0}, "*[italic text]*"},
        {Command::toggleStrikethrough, "x", {0, 1}, "~~x~~|"},
        {Command::toggleInlineCode, "", {0, 0}, "`[code]`"},
        {Command::toggleInlineMath, "", {0, 0}, "$[math]$"},
        {Command::toggleBulletList, "one\n\nthree\nfour", {1, 7}, "- one\n\n- three\n|four"},
        {Command::toggleBulletList, "abcd", {2, 0}, "ab- [list item]cd"},
        {Command::toggleTodoList, "a\nb", {0, 3}, "- [ ] a\n- [ ] b|"},
        {Command::toggleTodoList, "", {0, 0}, "- [ ] [task]"},
        {Command::toggleBlockquote, "q", {0, 1}, "> q|"},
        {Command::toggleBlockquote, "", {0, 0}, "> [quote]"},
        {Command::toggleNumberedList, "a\n\nb", {0, 4}, "1. a\n\n2. b|"},
        {Command::toggleNumberedList, "x", {1, 0}, "x1. [list item]"},
        {Command::insertHeading, "Title", {0, 0}, "# Title|"},
        {Command::insertHeading, "# Title", {3, 0}, "## Title|"},
        {Command::insertHeading, "## Title", {0, 2}, "### Title|"},
        {Command::insertHeading, "### Title", {0, 0}, "Title|"},
        {Command::insertHeading, "#### Title", {0, 0}, "Title|"},
        {Command::insertHeading, "#idea", {0, 0}, "## idea|"},
        {Command::insertHeading, "   Title", {4, 0}, "# Title|"},
        {Command::insertHeading, "", {0, 0}, "# |"},
        {Command::insertHeading, "a\nmiddle\nz", {3, 0}, "a\n# middle\n|z"},
        {Command::insertHeading, "a\n- b", {0, 5}, "# a\n- b|"},  // only the first line counts
        {Command::insertLink, "see docs", {4, 4}, "see [docs]([url])"},
        {Command::insertLink, "", {0, 0}, "[link text]([url])"},
        {Command::insertImage, "", {0, 0}, "![alt text]([url])"},
        {Command::insertImage, "pic", {0, 3}, "![pic]([url])"},
        {Command::insertCodeBlock, "", {0, 0}, "```\n[code]\n```"},
        {Command::insertCodeBlock, "x", {0, 1}, "```\nx\n```|"},
        {Command::insertMathBlock, "", {0, 0}, "$$\n[math]\n$$"},
        {Command::insertHorizontalRule, "abc", {1, 1}, "a\n\n---\n\n|c"},
        {Command::insertMarkdownTable, "abc", {0, 3},
         "| Column 1 | Column 2 | Column 3 |\n| --- | --- | --- |\n| Cell | Cell | Cell ||"},
        {Command::insertPageBreak, "abc", {1, 2}, "a\n\n<div class=\"page-break\"></div>\n\n|"},
        {Command::toggleBold, "ab", {5, 9}, "ab**[bold text]**"},  // a selection past the end is clamped
    };
    // A mismatch does not stop the loop. The message adds the command's number and the input,
    // because many rows share a command.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.command, c.text, c.selection), c.after)
            << static_cast<int>(c.command) << " on \"" << c.text << "\"";
}

TEST(FormattingCommands, EditsAreOneReplacementOfTheirRange) {
    // A heading in the middle of a note replaces exactly the caret's line, line feed included.
    std::u16string text = u"a\nmiddle\nz";
    // Unit 4 lies inside "middle", which starts at 2 and, with its line feed, ends at 9; hence the
    // length of 7.
    TextEdit e = FormattingCommands::edit(Command::insertHeading, text, {4, 0});
    EXPECT_EQ(e.range, (TextRange{2, 7}));
    // The line feed has to come back in the replacement because the range took it out; without it
    // "z" would join the heading.
    EXPECT_EQ(e.replacement, u"# middle\n");
    // The caret goes behind the replacement: 2 plus its 9 units is 11, the start of "z".
    EXPECT_EQ(e.selectionAfter, (TextRange{11, 0}));
    // "\r\n" is a single break, so the line of "b" starts at 3. U+2028 ends it and counts as part
    // of it, which makes 2 units.
    EXPECT_EQ(FormattingCommands::lineRange(u"a\r\nb\u2028c", {3, 2}), (TextRange{3, 2}));
    // A caret behind the final line feed is on an empty last line, not on the line of "b", which
    // would be {2, 2}.
    EXPECT_EQ(FormattingCommands::lineRange(u"a\nb\n", {4, 0}), (TextRange{4, 0}));
}

}  // namespace
}  // namespace ombrel::editing
