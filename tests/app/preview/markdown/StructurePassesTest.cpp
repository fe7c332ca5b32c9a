// The table of contents with heading anchors, table captions and code-block titles.
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/NoteTree.h"
#include "app/preview/markdown/StructurePasses.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using markdown::renderMarkdownToHTML;

// A row renders one whole document and compares the complete HTML as a single string, so a changed
// newline, attribute order or source position fails it too. Several rows exist to show what must
// stay away: ids without any "[TOC]" in the text, a list without headings, a caption with another
// paragraph in between. Keep those when adding rows, since a positive row can't catch a pass that
// fires too often.
TEST(StructurePasses, TableOfContentsCaptionsAndCodeTitles) {
    struct Case {
        // Printed when the row fails. All rows share one assertion, so this is what tells them
        // apart.
        const char* name;
        // Escapes are undone twice, by C++ and by Markdown: four backslashes before "dir" reach
        // the renderer as two, and the page shows one. The slug then drops both the colon and the
        // backslash, giving "costs-5-in-cdir". Question marks are written with backslashes so that
        // no two stand side by side and form a trigraph.
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"nested list, every item closed", "[TOC]\n\n# A\n\n## B\n\n## C\n\n# D\n",
         "<nav class=\"toc\"><ul><li><a href=\"#a\">A</a><ul><li><a href=\"#b\">B</a></li><li><a href=\"#c\">C</a>"
         "</li></ul></li><li><a href=\"#d\">D</a></li></ul></nav>\n<h1 data-sourcepos=\"3:1-3:3\" id=\"a\">A</h1>\n"
         "<h2 data-sourcepos=\"5:1-5:4\" id=\"b\">B</h2>\n<h2 data-sourcepos=\"7:1-7:4\" id=\"c\">C</h2>\n"
         "<h1 data-sourcepos=\"9:1-9:3\" id=\"d\">D</h1>\n"},
        {"outer list from the smallest level, a skipped level an item of its own", "[TOC]\n\n## A\n\n# B\n\n### C\n",
         "<nav class=\"toc\"><ul><li><ul><li><a href=\"#a\">A</a></li></ul></li><li><a href=\"#b\">B</a><ul><li><ul>"
         "<li><a href=\"#c\">C</a></li></ul></li></ul></li></ul></nav>\n<h2 data-sourcepos=\"3:1-3:4\" id=\"a\">A</h2>\n"
         "<h1 data-sourcepos=\"5:1-5:3\" id=\"b\">B</h1>\n<h3 data-sourcepos=\"7:1-7:5\" id=\"c\">C</h3>\n"},
        {"all headings at level 2; any case of a [TOC] paragraph once \"[TOC]\" is there",
         "## A\n\n## B\n\n[toc]\n\n`[TOC]`\n",
         "<h2 data-sourcepos=\"1:1-1:4\" id=\"a\">A</h2>\n<h2 data-sourcepos=\"3:1-3:4\" id=\"b\">B</h2>\n"
         "<nav class=\"toc\"><ul><li><a href=\"#a\">A</a></li><li><a href=\"#b\">B</a></li></ul></nav>\n"
         "<p data-sourcepos=\"7:1-7:7\"><code>[TOC]</code></p>\n"},
        {"lower-case [toc] alone does nothing", "## A\n\n[toc]\n",
         "<h2 data-sourcepos=\"1:1-1:4\">A</h2>\n<p data-sourcepos=\"3:1-3:5\">[toc]</p>\n"},
        {"[TOC] only in code: ids, no list", "# A\n\n`[TOC]`\n",
         "<h1 data-sourcepos=\"1:1-1:3\" id=\"a\">A</h1>\n<p data-sourcepos=\"3:1-3:7\"><code>[TOC]</code></p>\n"},
        {"no headings", "[TOC]\n", "<p data-sourcepos=\"1:1-1:5\">[TOC]</p>\n"},
        {"no [TOC]: no ids", "# A\n", "<h1 data-sourcepos=\"1:1-1:3\">A</h1>\n"},
        {"slugs",
         "[TOC]\n\n# Hello World\n\n# Q&A\n\n# ?\?\?\n\n# ?\?\?\n\n# Caf\xC3\xA9 Menu\n\n<h2 id=\"intro\">Intro</h2>\n\n"
         "<h2 data-id=\"x\">Y</h2>\n\n# Costs $5 in C:\\\\dir\n\n# Math $x^2$\n",
         "<nav class=\"toc\"><ul><li><a href=\"#hello-world\">Hello World</a></li><li><a href=\"#qampa\">Q&amp;A</a>"
         "</li><li><a href=\"#section\">?\?\?</a></li><li><a href=\"#section-1\">?\?\?</a></li><li>"
         "<a href=\"#caf\xC3\xA9-menu\">Caf\xC3\xA9 Menu</a><ul><li><a href=\"#intro\">Intro</a></li><li>"
         "<a href=\"#y\">Y</a></li></ul></li><li><a href=\"#costs-5-in-cdir\">Costs $5 in C:\\dir</a></li><li>"
         "<a href=\"#math-x2\">Math x^2</a></li></ul></nav>\n"
         "<h1 data-sourcepos=\"3:1-3:13\" id=\"hello-world\">Hello World</h1>\n"
         "<h1 data-sourcepos=\"5:1-5:5\" id=\"qampa\">Q&amp;A</h1>\n<h1 data-sourcepos=\"7:1-7:5\" id=\"section\">?\?\?</h1>\n"
         "<h1 data-sourcepos=\"9:1-9:5\" id=\"section-1\">?\?\?</h1>\n"
         "<h1 data-sourcepos=\"11:1-11:12\" id=\"caf\xC3\xA9-menu\">Caf\xC3\xA9 Menu</h1>\n<h2 id=\"intro\">Intro</h2>\n"
         "<h2 data-id=\"x\" id=\"y\">Y</h2>\n<h1 data-sourcepos=\"17:1-17:21\" id=\"costs-5-in-cdir\">Costs $5 in C:\\dir</h1>\n"
         "<h1 data-sourcepos=\"19:1-19:12\" id=\"math-x2\">Math <span class=\"math-inline\">x^2</span></h1>\n"},
        {"caption", "Table: Results\n\n| a |\n|---|\n| 1 |\n",
         "<table data-sourcepos=\"3:1-5:5\"><caption>Results</caption>\n<thead>\n<tr data-sourcepos=\"3:1-3:5\">\n"
         "<th data-sourcepos=\"3:2-3:4\">a</th>\n</tr>\n</thead>\n<tbody>\n<tr data-sourcepos=\"5:1-5:5\">\n"
         "<td data-sourcepos=\"5:2-5:4\">1</td>\n</tr>\n</tbody>\n</table>\n"},
        {"no caption over another paragraph", "Table: Results\n\nmiddle\n\n| a |\n|---|\n",
         "<p data-sourcepos=\"1:1-1:14\">Table: Results</p>\n<p data-sourcepos=\"3:1-3:6\">middle</p>\n"
         "<table data-sourcepos=\"5:1-6:5\">\n<thead>\n<tr data-sourcepos=\"5:1-5:5\">\n<th data-sourcepos=\"5:2-5:4\">a</th>\n"
         "</tr>\n</thead>\n</table>\n"},
        {"caption with markup, over two lines", "Table:\n*Results* #q3\n\n| a |\n|---|\n",
         "<table data-sourcepos=\"4:1-5:5\"><caption><em>Results</em> <span class=\"md-tag\">#q3</span></caption>\n"
         "<thead>\n<tr data-sourcepos=\"4:1-4:5\">\n<th data-sourcepos=\"4:2-4:4\">a</th>\n</tr>\n</thead>\n</table>\n"},
        {"\"Table:\" without a table after it", "| a |\n|---|\n\nTable: late\n",
         "<table data-sourcepos=\"1:1-2:5\">\n<thead>\n<tr data-sourcepos=\"1:1-1:5\">\n"
         "<th data-sourcepos=\"1:2-1:4\">a</th>\n</tr>\n</thead>\n</table>\n<p data-sourcepos=\"4:1-4:11\">Table: late</p>\n"},
        {"code titles; tilde, indented and hyphenated fences keep theirs",
         "```js title=\"app.js\"\nx\n```\n\n```js title=\"<b>\"\ny\n```\n\n- item\n\n  ```js title=\"in.js\"\n  z\n"
         "  ```\n\n~~~js title=\"t.js\"\nq\n~~~\n\n```objective-c title=\"m.m\"\nw\n```\n",
         "<div class=\"code-filename\">app.js</div><pre data-sourcepos=\"1:1-3:3\"><code class=\"language-js\">x\n"
         "</code></pre>\n<div class=\"code-filename\">&lt;b&gt;</div><pre data-sourcepos=\"5:1-7:3\">"
         "<code class=\"language-js\">y\n</code></pre>\n<ul data-sourcepos=\"9:1-14:0\">\n"
         "<li data-sourcepos=\"9:1-14:0\">\n<p data-sourcepos=\"9:3-9:6\">item</p>\n<pre data-sourcepos=\"11:3-13:5\">"
         "<code class=\"language-js\">z\n</code></pre>\n</li>\n</ul>\n<pre data-sourcepos=\"15:1-17:3\">"
         "<code class=\"language-js\">q\n</code></pre>\n<pre data-sourcepos=\"19:1-21:3\">"
         "<code class=\"language-objective-c\">w\n</code></pre>\n"},
        {"title after front matter stays on its pre after the shift",
         "---\na: 1\n---\n```js title=\"app.js\"\r\nx\n```\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><dl><div class=\"frontmatter-row\"><dt>a</dt><dd>1</dd>"
         "</div></dl></div>\n<div class=\"code-filename\">app.js</div><pre data-sourcepos=\"4:1-6:3\">"
         "<code class=\"language-js\">x\n</code></pre>\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure. Slugs come from the
    // heading's rendered HTML: "Q&A" is already "Q&amp;A" by then, and losing the ampersand and
    // semicolon leaves "qampa". A heading with nothing left, such as three question marks, falls
    // back to "section", and its second occurrence becomes "section-1".
    for (const Case& c : cases) EXPECT_EQ(renderMarkdownToHTML(c.markdown, false), c.expected) << c.name;
}

// Calls the helpers directly for edge cases that would be hard to tell apart in a full page. The
// attribute strings passed to headingSlug and setHeadingID begin with a space, as they would right
// after a tag name.
TEST(StructurePasses, SlugsAndIdsFollowTheirRules) {
    // Carries the state between the calls: the same slug gives a different result each time only
    // because this map remembers it. One map therefore has to serve a whole document, or ids would
    // repeat.
    std::map<std::string, int32_t> counts;
    EXPECT_EQ(markdown::uniqueSlug("notes", counts), "notes");
    EXPECT_EQ(markdown::uniqueSlug("notes", counts), "notes-1");
    EXPECT_EQ(markdown::uniqueSlug("notes", counts), "notes-2");
    // Lower-casing reaches beyond ASCII, the double space becomes a single hyphen, and hyphens and
    // spaces at both ends go. The literals are split after the hex escapes because "b" and "e" are
    // hex digits and would be read as part of the escape.
    EXPECT_EQ(markdown::headingSlug(" -- \xC3\x9C" "ber  uns -- ", ""), "\xC3\xBC" "ber-uns");
    // An empty id counts as none, so the slug comes from the text.
    EXPECT_EQ(markdown::headingSlug("x", " id=''"), "x");
    // An id that is already there is taken as written, space included, and isn't turned into a
    // slug.
    EXPECT_EQ(markdown::headingSlug("x", " id='a b'"), "a b");
    // "data-id" must not be mistaken for "id", while the name matches in any case and the value
    // needs no quotes.
    EXPECT_EQ(markdown::headingSlug("x", " data-id=\"y\" ID=z"), "z");
    // With no id present the attribute is appended. "$1" and the backslash must come out
    // literally, which they wouldn't if the value were used as a regex replacement pattern.
    EXPECT_EQ(markdown::setHeadingID(" class=\"c\"", "a$1\\"), " class=\"c\" id=\"a$1\\\"");
    // Only the attribute named "id" is set, whatever its quotes; the value is written for double quotes.
    EXPECT_EQ(markdown::setHeadingID(" id=\"x\" data-id='y'", "z"), " id=\"z\" data-id='y'");
    // The unquoted value is replaced in place, between its neighbours. The ">" inside the quoted
    // title must not end the scan, and the quote in the new value is escaped so that it can't
    // close the attribute early.
    EXPECT_EQ(markdown::setHeadingID(" data-id='y' id=x title=\"a>b\"", "q\"r"), " data-id='y' id=\"q&quot;r\" title=\"a>b\"");

    // The fence line's title clause: backticks at the very start of the line, one word, the title in double quotes.
    EXPECT_EQ(markdown::codeFenceTitle("```py title=\"x.py\"  \r"), "x.py");
    // These lines give no title at all, rather than an empty one: even title="" yields nullopt, so
    // no empty title bar would be drawn for it.
    for (const char* line : {"````c title=\"\"", " ```py title=\"x\"", "~~~py title=\"x\"", "```objective-c title=\"x\"",
                             "```py title='x'", "```py"})
        EXPECT_EQ(markdown::codeFenceTitle(line), std::nullopt) << line;
}

}  // namespace
}  // namespace ombrel::test
