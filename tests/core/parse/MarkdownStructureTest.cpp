// The core's reading of Markdown blocks and code spans, held to the preview's parser (cmark-gfm) over cases
// where the two could part.
#include <gtest/gtest.h>

#include "tests/core/parse/CMarkRegions.h"

namespace ombrel {
namespace {

using test::regionsByCMark;
using test::regionsByScan;

void expectTheParsersReading(std::initializer_list<const char*> notes) {
    for (const char* note : notes) {
        const auto expected = regionsByCMark(note);
        EXPECT_EQ(test::firstDifference(expected, regionsByScan(note)), "") << "in:\n" << note;
    }
}

TEST(MarkdownStructure, FencedCodeAtEveryIndentTheParserAllows) {
    expectTheParsersReading({
        // The fault seen in a real vault: a fence opened two spaces in, inside a list item, with a blank
        // line.
        "1. Destructure:\n\n  ```rust\n  let Person { name, ref age } = person;\n\n  let x = 1;\n  "
        "```\n\nafter\n",
        " ```\n one space\n ```\n",
        "   ~~~\n   three spaces\n   ~~~\n",
        "    ```\n    four spaces: indented code\n    ```\n",
        "- item\n\n    ```\n    in the item, two columns in\n    ```\n",
        "> ```\n> quoted\n>\n> still quoted\n> ```\n",
        "> - nested\n>   ```\n>   code\n>   ```\n",
        "```\nnever closed\n\nto the end\n",
        "> ```\n> closed by the quote's end\nplain\n",
        "- ```\n  closed by the item's end\n- next\n",
        "````\n```\nstill code\n````\n",
        "```\ncode\n``` not a closing fence\n```\n",
        "``` info with ` backtick\nnot a fence\n```\n",
        "~~~ info with ` backtick\nis a fence\n~~~\n",
        "text\n```\nfences interrupt paragraphs\n```\n",
        "\t```\n\ttab-indented: indented code\n\t```\n",
        "-\t```\n\tcode after a tab\n\t```\n",
        "```\r\nCR LF lines\r\n```\r\n",
        "```\rlone CR lines\r```\r",
    });
}

TEST(MarkdownStructure, IndentedCodeWhereTheParserHasIt) {
    expectTheParsersReading({
        "    [[Widget]] indented code\n",
        "text\n    a paragraph's lazy line is no code\n\n    but after a blank line it is\n",
        "    code\n\n\n    with blank lines inside\n\n\ntext\n",
        "> quote\n    lazy, not code\n\n>     code in a quote\n",
        "- item\n\n      code in an item\n",
        "- item\n      a continuation line\n",
        "1.  item\n\n         code\n",
        "# heading\n    code after a heading\n",
        "***\n    code after a break\n",
        "  \t  code after mixed indentation\n",
        "| a |\n|---|\n| b |\n    code after a table\n",
    });
}

TEST(MarkdownStructure, HtmlBlocksToTheirEndConditions) {
    expectTheParsersReading({
        "<div title=\"widget\">[[Widget]]</div>\n\nafter `x`\n",
        "<!-- a comment\n\nacross a blank line -->\nafter `x`\n",
        "<!-- ends here --> and text\nnext `x`\n",
        "<script>\nlet a = 1;\n\n</SCRIPT> `x`\n",
        "<pre>\n\n`not code`\n</pre>\n",
        "<style type=\"a\">\n\n</style>\n",
        "<?php\n\necho 1; ?>\n`x`\n",
        "<!DOCTYPE html>\n`x`\n",
        "<![CDATA[\n\n]]>\n`x`\n",
        "<DIV>\n*a*\n\n`x`\n",
        "</div>\n`x`\n\n`y`\n",
        "<table><tr><td>\n`inside`\n</td></tr></table>\n",
        "<Foo bar=\"x\">\n`x`\n\n`y`\n",
        "para `a`\n<Foo>\n`b`\n",
        "para `a`\n<div>\n`b`\n",
        "<a href=\"x\">\n`kind 7`\n",
        "<a href=\"x\"> text\n`not kind 7`\n",
        "  <div>\n  `indented html`\n",
        "> <div>\n> `quoted`\n\n`after`\n",
        "- <!-- in\n  an item -->\n  `x`\n",
        "<textarea>\n\n`x`\n</textarea>\n",
        "<!doctype html>\n`x`\n",
        "<source src=x>\n`x`\n",
    });
}

TEST(MarkdownStructure, CodeSpansByTheBacktickRunRule) {
    expectTheParsersReading({
        "use `ptr::offset` and ``a ` b`` and ```x```\n",
        "`unmatched `` run` closes later\n",
        "``` `` ` ```\n",
        "`a\nb` across lines\n",
        "> `a\n> b` in a quote\n",
        "- `a\n  b` in an item\n",
        "- `a\nb` lazily\n",
        "\\`not code` but `this`\n",
        "\\\\`code after an escaped backslash`\n",
        "`code with \\` backslash\n",
        "<a title=\"`\">`after a tag`</a>\n",
        "<http://x.org/`a`> `b`\n",
        "<a`b@c.de> `x`\n",
        "[text](`dest`) `x`\n",
        "[text](<`d`> \"`t`\") `x`\n",
        "[text]( `x`) `y`\n",
        "[`in link text`](x)\n",
        "[a][`ref`] `x`\n\n[`ref`]: /url\n",
        "[`x`]\n\n[`x`]: /url \"`t`\"\n",
        "[`label`]: /url\n\n`after`\n",
        "[a]: /b\n[c]: /d\n`after definitions`\n",
        "[a]:\n/b\n'ti`t`le'\n`x`\n",
        "[a]: /b 'ti`t`le' junk\n`x`\n",
        "[foo`]` bar\n",
        "[^`x`] `y`\n",
        "see http://x.com/`a` b `c`\n",
        "see www.x.com/`a` b `c`\n",
        "[see http://x.com/`a`] `b`\n",
        "x`y`z and `a``b` and `` ` ``\n",
        "# heading `code` #\n",
        "heading `a`\n=========\n",
        "`a`\n---\n",
        "`\n",
        "a ` b\n\n` c `\n",
        "- [ ] `task`\n- [x] (`a`)\n",
        "*`emphasis`* and **`strong`**\n",
        "`"
        "````````````````````````````````````````````````````````````````````````````````"
        "` long runs\n",
    });
}

TEST(MarkdownStructure, TablesAsThePreviewsParserSplitsThem) {
    expectTheParsersReading({
        "| a | `b` |\n|---|---|\n| `c` | d `e \\| f` |\n",
        "para `a`\n| `x` | b |\n|---|---|\n| `c` | d |\n",
        "| `a|b` | c |\n|---|---|\n",
        "| a |\n|---|\n| b | `surplus` |\n| `c` |\n",
        "| a |\n|---|\nrow `b\n\nnext `c`\n",
        "a | b\n--- | ---\n`x` | `y`\n",
        "[a]: /b\n| x `y` |\n|---|\n",
        "> | a |\n> |---|\n> | `b` |\n`c`\n",
        "| a |\n| - |\n```\ncode\n```\n",
    });
}

TEST(MarkdownStructure, ContainersListsAndFootnotes) {
    expectTheParsersReading({
        "- a\n\n  [ ] b `c`\n",
        "-\n  `item begun by a blank line`\n",
        "-\n\n  `not in the item`\n",
        "1) a\n2. b `c`\n   `d`\n",
        "10. ten\n\n    `code?`\n",
        "* * *\n- - x `y`\n",
        "text\n2. no interruption `a`\n",
        "text\n- interrupts `a`\n",
        "text\n-\n`b`\n",
        "[^1]: note `a`\n\n    more `b`\n\nuse [^1]\n\n`after`\n",
        "> a\n> > b `c`\n> `d`\n",
        ">     code\n>\n> para `x`\n",
        "\xEF\xBB\xBF    `code after a byte-order mark`\n",
        "-\tfoo `a`\n\n\t  `b`\n",
        "- [ ]     `y`\n",
        "  - item\n    ```\n    code\n    ```\n",
        "> - a\n> - b\nc `lazy`\n",
        "- <a href=\"x\">\n  `x`\n",
        "<div\n`x`\n",
        "[a]: /b\n===\n`x`\n",
        "www.x.com/&amp;`a` `b`\n",
        "a <!-- b\n`c` --> `d`\n",
        "a <b\nc=\"`\"> `d`\n",
        "<!X `y`> <? `x` ?> `z`\n",
        "a\\\n`b`\n",
        "[a [b] `c`](d) [![`a`](b)](c) [a [b](c) `d`](e)\n",
        "[`a`][]\n\n[`a`]: /x\n",
        "- [^n]: in a list `a`\n\n[^n]\n",
        "1. a\n   1. b\n      ```\n      c\n      ```\n",
        "- a\n -  b\n  - c\n   - `d`\n",
        "> ```\n```\n",
        "- a\n\n\n  `after two blank lines`\n",
        "```\n\n\n```\n",
        "    \n    code after a blank indented line\n",
    });
}

TEST(MarkdownStructure, AfterTheFrontMatterAsThePreviewSkipsIt) {
    expectTheParsersReading({
        "---\ntitle: x\n---\n    code\n`span`\n",
        "---\ntitle: ```\n---\n`span`\n",
        "---\nnot: yaml: at all\n  - x\n---\n```\ncode\n```\n",
        "---\njust text\n---\n`setext heading`\n",
    });
}

// What the preview's parser does its own way, found by comparing the two over generated notes.
TEST(MarkdownStructure, ThePreviewParsersOwnWays) {
    expectTheParsersReading({
        // Lines end at CR too, and each reaches the parser ending in a line feed.
        "a\r| a | b |\n|---|---|\n\tx\n",
        "*\r<a href=\"x\">\r\n`x`\n",
        // Where it last saw a run of backticks of each length, once a search has failed.
        "*[`2) \n``?>``<http://q>x``---``\n| a | b |\n|---|---|\n",
        // "??>" and "]]]>" close nothing.
        "a <?"
        "?> `x` ?> `y`\n",
        "a <![CDATA[ ]]]> `x` ]]> `y`\n",
        // Extended autolinks are not looked for inside brackets, as the parser keeps track of them.
        "[x [a](b) www.a.b/`c`\n",
        "![x [a](b) www.a.b/`c`\n",
        "![x ![a](b) www.a.b/`c`\n",
        // "[^…" is a footnote reference that takes its text, also with the caret escaped; not inside a link.
        "[^`x`] `y`\n",
        "![\\^#\n`y`]\n",
        "[^`x`[a](b)]\n",
        // A list item of a link reference definition alone is empty once it is taken out.
        "* [b]: /x\n\n\n\tcode\n",
        // A task only where the line starts with the item's marker.
        "  2) 2) [ ] \r    x\n",
        "> - [ ]     `c`\n",
        // ... also where a lazy line of an item's paragraph looks like one, and the box's characters then are
        // not its text.
        "* >  >  ***`\n\t     - [ ] [a]`\n",
        // ... but not where the item did not go on and only its list did.
        "+ a\n\t + ``^\n\t  1. [ ] >``\n",
        // A lazy line that starts inside a tab the item took part of.
        "- 2) &amp;```</div>***>***\n\t</pre>~~~```\n",
    });
}

}  // namespace
}  // namespace ombrel
