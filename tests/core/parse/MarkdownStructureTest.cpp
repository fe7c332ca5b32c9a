// The core's reading of Markdown blocks and code spans, held to the preview's parser (cmark-gfm) over cases
// where the two could part.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "core/parse/MarkdownStructure.h"
#include "core/parse/MarkdownSyntax.h"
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

// A note as a C string literal, to copy into a case.
std::string asLiteral(std::string_view note) {
    std::string out = "\"";
    for (char c : note) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out + "\"";
}

// Notes made at random from `count` pieces each drawn by `piece`, `notes` of them from a fixed seed (so that
// a difference found is found again); the first few that differ are shown.
template <class Piece>
void expectTheParsersReadingOfGeneratedNotes(unsigned seed, int notes, Piece piece) {
    std::mt19937 random(seed);
    int differing = 0;
    for (int k = 0; k < notes; ++k) {
        std::string note;
        const auto count = 1 + random() % 16;
        for (unsigned i = 0; i < count; ++i) note += piece(random);
        const std::string difference = test::firstDifference(regionsByCMark(note), regionsByScan(note));
        if (difference.empty()) continue;
        if (++differing <= 5) ADD_FAILURE() << difference << " in:\n" << asLiteral(note);
    }
    EXPECT_EQ(differing, 0) << "of " << notes << " notes";
}

template <std::size_t N>
const char* anyOf(std::mt19937& random, const char* const (&pieces)[N]) {
    return pieces[random() % N];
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
    // A line of more than kMostPipesInATableLine "|" is no part of a table: not a row (but one of as many is), not
    // a delimiter row, and a paragraph holding one becomes no table's header. (Read as cells, "`x | y`" holds no
    // code span.)
    constexpr std::size_t bound = markdown_syntax::kMostPipesInATableLine;
    const auto pipes = [](std::size_t n) { return std::string(n, '|'); };
    // A header row of `cells` cells, the first two read from "`x | y`", and a delimiter row as wide.
    const auto table = [](std::size_t cells) {
        std::string header = "| `x | y` |", delimiter = "|---|---|";
        for (std::size_t i = 2; i < cells; ++i) {
            header += " a |";
            delimiter += "---|";
        }
        return header + "\n" + delimiter + "\n";
    };
    const std::string notes[] = {
        "| a |\n|---|\n| `x | y` " + pipes(bound - 1) + "\n| `x | y` |\n",
        "| a |\n|---|\n| `x | y` " + pipes(bound - 2) + "\n| `x | y` |\n",
        "a " + pipes(bound + 1) + "\n" + table(2),
        "a " + pipes(bound) + "\n" + table(2),
        table(bound),
        table(bound - 1),
    };
    for (const std::string& note : notes) expectTheParsersReading({note.c_str()});
    // A table ends once it was given more than four empty cells for every cell written in it: here, rows of two
    // cells under a header of 63, after the tenth row.
    std::string shortRows = table(63);
    for (int i = 0; i < 14; ++i) shortRows += "| `x | y` |\n";
    expectTheParsersReading({shortRows.c_str()});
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

// The note syntax's math is read where the parser meets a "$", like a code span: what it takes, no code span
// starts in, and a backtick it holds pairs with nothing.
TEST(MarkdownStructure, MathAsThePreviewsNoteSyntaxReadsIt) {
    expectTheParsersReading({
        "$a`$ b` c `d`\n",
        "`$a` b$ $c`\n",
        "$$a `b\n` c$$ `d`\n",
        "$$`$$ x`\n",
        "$$$a`$$$ `b`\n",
        "\\$a`$ `b`\n",
        "\\\\$a`$ b`\n",
        "$ a`$ b`\n",
        "$a `$5 b` $c`$\n",
        "$a\\$ `b`$ `c`\n",
        "$a\n`b`$ `c`\n",
        "$x<b>$ `y` $\n",
        "<a title=\"$\">$x`$ `y`\n",
        "[$a](`b`$) `c`\n",
        "[^$`x`$] `y` $z$\n",
        "| $a|b$ | `c` |\n|---|---|\n| $`$ | `d` |\n",
        "# $h`$ `i`\n",
        "- $a\n  b`$ `c`\n",
        "$a&amp;\\{b$ and $$x\r\ny$$\n",
        // A code span that opens inside the math binds first.
        "$a `b$ c` $d$\n",
        "$$a `b$$ c` $$d$$\n",
        "$a ``b$ c`` d$ `e`\n",
        "$a `b\nc` d$ `e`\n",
        "$a `b$ ``c``\n",
        "$a ``b`$ `c`\n",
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

// What is opened again and again and never closed, at length: the scan holds to the parser, and reads it in
// time proportional to its length (autolink-bench measures that).
TEST(MarkdownStructure, LongRunsOfWhatNeverClosesAsTheParserReadsThem) {
    const auto times = [](std::string_view unit, std::size_t length) {
        std::string out;
        while (out.size() < length) out += unit;
        return out;
    };
    std::vector<std::string> notes;
    for (const char* unit :
         {"<!-- a ", "<? a ", "<![CDATA[ a ", "<!A a ", "<a b=\"c ", "`a ``b ", "[a](b ", "[a](<b ", "[a](b \"c ",
          "[a](b (c ", "x http://a.b/c ", "www.a.b ", "<a:b ", "<a@b ", "[^a `b`", "$a ", "$$a ", "$a $1 ", "![", "[",
          "[]", "[a][", "<", "\\", "- ", "> ", "1. ", "- a\n", "`\n", "$\n", "<div>\n", "[a]: b 'c\n"})
        notes.push_back(times(unit, 3000) + " x\n");
    notes.push_back(times("![", 1000) + times("[a](b) ", 1000));
    notes.push_back("http://a.b/" + times(")", 3000));
    notes.push_back(times("- ", 1000) + "x\n" + times("\n", 500) + times("  \n", 500) + "  y `z`\n");
    notes.push_back(times("> ", 1000) + "x\n" + times("y `z`\n", 500));
    notes.push_back(times("[^a]: ", 300) + "x\n" + times("\n", 500) + "    y `z`\n");
    notes.push_back(times("- > ", 500) + "x\n" + times("\n", 500) + "`z`\n");
    notes.push_back(times("- - - - - - - - - - x\n", 300));
    for (const std::string& note : notes) {
        const std::string difference = test::firstDifference(regionsByCMark(note), regionsByScan(note));
        EXPECT_EQ(difference, "") << "in a note of " << note.size() << " bytes starting " << asLiteral(note.substr(0, 40));
    }
}

// Lines of containers, block starts and inline pieces, for where blocks begin, go on and end.
TEST(MarkdownStructure, GeneratedLinesAsTheParserReadsThem) {
    static const char* const containers[] = {"> ", "- ", "1. ", "  ", "    ", "\t", "   ", " ", "* ", "10) ",
                                             ">",  "-",  "2.",  "+ ", "  - ", ">  ", "-   ", "[^1]: "};
    static const char* const starts[] = {
        "",     "",    "",   "```",   "~~~",  "````",       "    ",  "<div>",      "<!--",        "-->",
        "<?",   "?>",  "# ", "===",   "---",  "***",        "- - -", "| a | b |",  "|---|---|",   "[^1]: ",
        "[ ] ", "[x] ", "<pre>", "</pre>", "<![CDATA[", "]]>", "<!X ", "<a href=\"x\">", "</a>", "[a]: /u \"t\"",
        "$$",   "<script>", "</script>"};
    static const char* const inlines[] = {"`", "``", "`x`", "a", "word ", " ", "[", "]", "](u)", "[a]", "\\",
                                          "<", ">", "*", "_", "|", "http://q.r/", "www.q.r", "!", "^", "<b>",
                                          "(", ")", "\"", "'", "$", "$x$", "\t"};
    static const char* const ends[] = {"\n", "\n", "\n", "\n", "\n", "\r\n", "\r", ""};
    expectTheParsersReadingOfGeneratedNotes(61, 4000, [](std::mt19937& random) {
        if (random() % 6 == 0) return std::string("\n");
        std::string line;
        for (auto k = random() % 4; k > 0; --k) line += anyOf(random, containers);
        line += anyOf(random, starts);
        for (auto k = random() % 6; k > 0; --k) line += anyOf(random, inlines);
        return line + anyOf(random, ends);
    });
}

// Runs of inline pieces, for what the inline reading takes first: escapes, raw HTML, autolinks, links, math
// and backtick runs.
TEST(MarkdownStructure, GeneratedInlinesAsTheParserReadsThem) {
    static const char* const pieces[] = {
        "- ",     "* ",      "1. ",      "2) ",         "> ",       "```",         "~~~",      "    ",      "  ",
        " ",      "\t",      "`",        "``",          "[",        "]",           "(",        ")",         "](",
        "<div>",  "</div>",  "<a href=\"x\">", "<!--", "-->",       "<?",          "?>",       "<![CDATA[", "]]>",
        "<!X ",   ">",       "<",        "\n",          "\n",       "\n\n",        "|",        "---",       "***",
        "#",      "[^1]: ",  "[^1]",     "[a]: /u",     "[a]",      "\\",          "x",        "word",      "http://a.b/",
        "www.a.b", "\"",     "'",        "\r\n",        "[ ] ",     "*",           "_",        "&amp;",     "!",
        ":",      "<pre>",   "<x@y.z>",  "<http://q>",  "| a | b |\n|---|---|\n", "![",    "[a](b)",   "[b]",
        "[b]: /x\n", "](u)", "^",       "\\|",         "- [x] ",   "ftp://",      "@",        "&#1;",      "<a",
        " b='`'>", "`x`",    "``y``",    "$",           "$$",       "$a",          "a$",       "\\$",      "$1",
        ")))",    "www.a.b/(x))"};
    expectTheParsersReadingOfGeneratedNotes(62, 4000,
                                            [](std::mt19937& random) { return std::string(anyOf(random, pieces)); });
}

}  // namespace
}  // namespace ombrel
