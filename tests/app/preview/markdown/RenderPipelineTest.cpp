// The whole render: front matter and its line shift, cmark-gfm's HTML under the renderer's options, the
// fallbacks, repeated renders in one process, and a note that once made a step run out of time.
#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "core/parse/MarkdownSyntax.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ombrel::test {
namespace {

using markdown::renderMarkdownToHTML;

std::string render(std::string_view markdown) { return renderMarkdownToHTML(markdown, false); }

TEST(RenderPipeline, FrontMatterBecomesItsOwnBlockAndMovesTheBodyDown) {
    EXPECT_EQ(render("---\ntitle: A <b> & C\n---\n# Hello\n"),
              "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><dl><div class=\"frontmatter-row\"><dt>title</dt>"
              "<dd>A &lt;b&gt; &amp; C</dd></div></dl></div>\n<h1 data-sourcepos=\"4:1-4:7\">Hello</h1>\n");

    struct Case {
        const char* name;
        std::string markdown;
        std::string expected;  // the whole output, or its start when `prefixOnly`
        bool prefixOnly = false;
    } cases[] = {
        {"empty note", "", ""},
        {"empty block", "---\n---\ntext",
         "<div class=\"frontmatter-anchor\" data-sourcepos=\"1:1-2:1\"></div>\n<p data-sourcepos=\"3:1-3:4\">", true},
        {"only a comment", "---\n# only a comment\n---\nBody\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><pre># only a comment</pre></div>\n"
         "<p data-sourcepos=\"4:1-4:4\">Body</p>\n"},
        {"blank lines only", "---\n  \n\t\n---\n",
         "<div class=\"frontmatter-anchor\" data-sourcepos=\"1:1-4:1\"></div>\n"},
        {"fields and no body", "---\na: 1\nb: x & y\n---\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-4:1\"><dl><div class=\"frontmatter-row\"><dt>a</dt><dd>1</dd>"
         "</div><div class=\"frontmatter-row\"><dt>b</dt><dd>x &amp; y</dd></div></dl></div>\n"},
        {"CRLF block of four lines", "---\r\na: 1\r\nb: 2\r\n---\r\n# H\r\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-4:1\"><dl><div class=\"frontmatter-row\"><dt>a</dt><dd>1</dd>"
         "</div><div class=\"frontmatter-row\"><dt>b</dt><dd>2</dd></div></dl></div>\n"
         "<h1 data-sourcepos=\"5:1-5:3\">H</h1>\n"},
        {"space after the hyphens opens nothing", "--- \ntitle: x\n---\n", "<hr data-sourcepos=\"1:1-1:4\" />", true},
        {"unclosed block stays Markdown", "---\ntitle: x\n", "<hr data-sourcepos=\"1:1-1:3\" />\n<p", true},
        // Raw HTML positions move too, unless their numbers do not fit.
        {"positions beyond 64 bits", "---\na: 1\n---\n<div data-sourcepos=\"99999999999999999999:1-1:1\"></div>\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><dl><div class=\"frontmatter-row\"><dt>a</dt><dd>1</dd>"
         "</div></dl></div>\n<div data-sourcepos=\"99999999999999999999:1-1:1\"></div>\n"},
        {"raw positions move, columns as they are", "---\na: 1\n---\n<p data-sourcepos=\"2:0-9223372036854775804:7\">x</p>\n",
         "<div class=\"frontmatter\" data-sourcepos=\"1:1-3:1\"><dl><div class=\"frontmatter-row\"><dt>a</dt><dd>1</dd>"
         "</div></dl></div>\n<p data-sourcepos=\"5:0-9223372036854775807:7\">x</p>\n"},
    };
    for (const Case& c : cases) {
        const std::string html = render(c.markdown);
        if (c.prefixOnly) {
            EXPECT_EQ(html.substr(0, c.expected.size()), c.expected) << c.name << "\n" << html;
        } else {
            EXPECT_EQ(html, c.expected) << c.name;
        }
    }
}

TEST(RenderPipeline, CmarkWritesTheHtmlTheOtherStepsRelyOn) {
    struct Case {
        const char* markdown;
        const char* expected;
    } cases[] = {
        {"- [ ] open\n- [x] done\n",
         "<ul data-sourcepos=\"1:1-2:10\">\n<li data-sourcepos=\"1:1-1:10\"><input type=\"checkbox\" disabled=\"\" /> open</li>\n"
         "<li data-sourcepos=\"2:1-2:10\"><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
        {"| a | b |\n|:-:|--|\n| 1 | 2 |\n",
         "<table data-sourcepos=\"1:1-3:9\">\n<thead>\n<tr data-sourcepos=\"1:1-1:9\">\n"
         "<th style=\"text-align: center\" data-sourcepos=\"1:2-1:4\">a</th>\n<th data-sourcepos=\"1:6-1:8\">b</th>\n"
         "</tr>\n</thead>\n<tbody>\n<tr data-sourcepos=\"3:1-3:9\">\n"
         "<td style=\"text-align: center\" data-sourcepos=\"3:2-3:4\">1</td>\n<td data-sourcepos=\"3:6-3:8\">2</td>\n"
         "</tr>\n</tbody>\n</table>\n"},
        {"x[^n]\n\n[^n]: note\n",
         "<p data-sourcepos=\"1:1-1:5\">x<sup class=\"footnote-ref\"><a href=\"#fn-n\" id=\"fnref-n\" data-footnote-ref>1</a>"
         "</sup></p>\n<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-n\">\n"
         "<p data-sourcepos=\"3:7-3:10\">note <a href=\"#fnref-n\" class=\"footnote-backref\" data-footnote-backref "
         "aria-label=\"Back to content\">\xE2\x86\xA9</a></p>\n</li>\n</ol>\n</section>\n"},
        // Raw HTML passes, except what tagfilter disarms.
        {"<b>bold</b> <script>x</script> <iframe></iframe>",
         "<p data-sourcepos=\"1:1-1:48\"><b>bold</b> &lt;script>x&lt;/script> &lt;iframe>&lt;/iframe></p>\n"},
        {"See https://example.org and ~~gone~~.",
         "<p data-sourcepos=\"1:1-1:37\">See <a href=\"https://example.org\">https://example.org</a> and <del>gone</del>.</p>\n"},
        {"```sql\nselect 1;\n```\n",
         "<pre data-sourcepos=\"1:1-3:3\"><code class=\"language-sql\">select 1;\n</code></pre>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.markdown), c.expected) << c.markdown;
}

TEST(RenderPipeline, RendersTheSameNoteAgainAndAgainWithItsExtensions) {
    const std::string note = "| a | b |\n|---|---|\n| ~~x~~ | y |\n";
    for (int i = 0; i < 20000; ++i) {
        const std::string html = render(note);
        if (html.find("<table") == std::string::npos || html.find("<del>x</del>") == std::string::npos) {
            FAIL() << "render " << i << " lost its extensions:\n" << html;
        }
    }
}

TEST(RenderPipeline, TheCEntryGivesAFreeableBuffer) {
    const std::string body = "# Title\n";
    char* html = markdownToHTMLWithExtensions(body.data(), body.size(), markdown::kCMarkOptions);
    ASSERT_NE(html, nullptr);
    EXPECT_STREQ(html, "<h1 data-sourcepos=\"1:1-1:7\">Title</h1>\n");
    std::free(html);
}

// A note that made the old callout expression backtrack without end (a quote in raw HTML that never closes, then
// thousands of paragraphs) renders whole and at once: no step of the renderer backtracks, and raw HTML is no
// callout.
TEST(RenderPipeline, APathologicalNoteRendersWhole) {
    ScopedHome home;
    std::string note = "<blockquote><p>[!note] Never closed\n\n";
    for (int i = 0; i < 3000; ++i) note += "<p>paragraph " + std::to_string(i) + "</p>\n\n";
    note += "# After\n";
    const std::string html = render(note);
    EXPECT_EQ(html.rfind("<blockquote><p>[!note] Never closed\n", 0), 0u);
    EXPECT_NE(html.find("<p>paragraph 2999</p>"), std::string::npos);
    EXPECT_NE(html.find(">After</h1>"), std::string::npos);
    DiagnosticLog::waitForPendingWrites();
    EXPECT_FALSE(DiagnosticLog::logFilePath() && std::filesystem::exists(*DiagnosticLog::logFilePath()));
}

std::string repeated(std::string_view unit, std::size_t length) {
    std::string out;
    while (out.size() + unit.size() <= length) out += unit;
    return out;
}

// The inner HTML of a note that renders as one paragraph.
std::string paragraphOf(const std::string& html) {
    const auto open = html.find('>'), close = html.rfind("</p>");
    if (html.rfind("<p", 0) != 0 || open == std::string::npos || close == std::string::npos) return "not a paragraph";
    return html.substr(open + 1, close - open - 1);
}

// Note syntax that opens again and again on one line and never closes: each opener once read on to the line's end
// (a line of "[[a|" 64 KB long took 45 s, so 256 KB took twelve minutes), and each character of a long text was
// measured again as it was read (4 MB of letters after "[[" would take six). At these lengths the render ends within
// the test's time only when the line is read once; it shows the text as written.
TEST(RenderPipeline, NoteSyntaxThatNeverClosesIsReadOnce) {
    const std::string notes[] = {
        repeated("[[a|", 256 * 1024),
        repeated("[[a#b", 256 * 1024),
        repeated("[[a|", 256 * 1024) + "]x",
        "[[" + repeated("abcdefgh", 4 * 1024 * 1024),
        repeated("$a ", 1024 * 1024) + "$",
    };
    for (const std::string& note : notes) {
        std::string text = note;
        while (text.back() == ' ') text.pop_back();
        EXPECT_TRUE(paragraphOf(render(note)) == text) << "a note of " << note.size() << " bytes starting "
                                                       << note.substr(0, 12);
    }
}

// Where `part` occurs in `html`.
std::vector<std::size_t> occurrences(const std::string& html, std::string_view part) {
    std::vector<std::size_t> at;
    for (std::size_t i = html.find(part); i != std::string::npos; i = html.find(part, i + 1)) at.push_back(i);
    return at;
}

// A table row of many cells costs cmark-gfm's table extension the square of its cells (a row of 64,000 took a
// minute): a line of more than kMostPipesInATableLine (1,024) "|" is no part of a table. It stays text, ending a
// table before it, and a paragraph holding one becomes no table's header; a table up to the bound is a table as
// ever.
TEST(RenderPipeline, ALineOfMoreThanTheBoundsPipesIsNoTableRow) {
    constexpr std::size_t bound = markdown_syntax::kMostPipesInATableLine;
    const auto row = [](std::size_t cells, std::string_view cell) {
        std::string line = "|";
        for (std::size_t i = 0; i < cells; ++i) (line += cell) += "|";
        return line + "\n";
    };
    const std::string widest = row(bound - 1, " a ") + row(bound - 1, "---") + row(bound - 1, " b ");  // `bound` "|"
    const std::string html = render(widest);
    EXPECT_EQ(html.rfind("<table", 0), 0u);
    EXPECT_TRUE(html.ends_with("</td>\n</tr>\n</tbody>\n</table>\n"));
    EXPECT_EQ(occurrences(html, "<th ").size(), bound - 1);
    EXPECT_EQ(occurrences(html, "<td ").size(), bound - 1);

    const std::string wide = row(64000, " a ") + row(64000, "---");
    EXPECT_EQ(render(wide), "<p data-sourcepos=\"1:1-2:256001\">" + row(64000, " a ") + row(64000, "---").substr(0, 256001) + "</p>\n");

    const std::string cells = row(bound, " b ");
    const std::string cellsLine = cells.substr(0, cells.size() - 1);
    EXPECT_TRUE(render("| a |\n|---|\n" + cells)
                    .ends_with("</thead>\n</table>\n<p data-sourcepos=\"3:1-3:" + std::to_string(cellsLine.size()) +
                               "\">" + cellsLine + "</p>\n"));

    const std::string pipes(bound + 1, '|');
    const std::string under = "| a |\n|---|\n| b |\n" + pipes + "\n";
    EXPECT_EQ(render(under),
              "<table data-sourcepos=\"1:1-3:5\">\n<thead>\n<tr data-sourcepos=\"1:1-1:5\">\n<th data-sourcepos=\"1:2-1:4\">a</th>\n"
              "</tr>\n</thead>\n<tbody>\n<tr data-sourcepos=\"3:1-3:5\">\n<td data-sourcepos=\"3:2-3:4\">b</td>\n</tr>\n"
              "</tbody>\n</table>\n<p data-sourcepos=\"4:1-4:" + std::to_string(pipes.size()) + "\">" + pipes + "</p>\n");

    // One "|" past the bound in the delimiter row, or on a line of the paragraph above it: no table.
    for (const std::string& note : {row(bound, " a ") + row(bound, "---"), row(bound, " a ") + "| a |\n|---|\n"})
        EXPECT_EQ(render(note).find("<table"), std::string::npos) << note.substr(0, 20);
}

// A row with fewer cells than the header is given empty cells up to the header's width, so short lines under a
// wide header made the page grow with the square of the note (16 KB: 80 MB of HTML). A table ends once it was
// given more than four empty cells for every cell written in it: under a header of 63 cells (126 written with the
// delimiter row), rows of one cell end it after their ninth (9 * 62 = 558 given, 4 * 135 = 540 allowed), and rows
// of a fifth of the header's cells and more never do.
TEST(RenderPipeline, ATableEndsOnceItWasGivenFourEmptyCellsForEveryCellWrittenInIt) {
    std::string note = "|";
    for (int i = 0; i < 63; ++i) note += " a |";
    note += "\n|";
    for (int i = 0; i < 63; ++i) note += "---|";
    note += "\n";
    std::string shortRows;
    for (int i = 0; i < 12; ++i) shortRows += "| b |\n";
    const std::string html = render(note + shortRows);
    EXPECT_EQ(occurrences(html, "<tr ").size(), 1u + 9u);
    std::string rest = shortRows.substr(9 * 6);
    rest.pop_back();
    EXPECT_TRUE(html.ends_with("</table>\n<p data-sourcepos=\"12:1-14:5\">" + rest + "</p>\n"))
        << html.substr(html.size() - 200);

    std::string fullerRows;
    for (int i = 0; i < 1000; ++i) fullerRows += "| b | b | b | b | b | b | b | b | b | b | b | b | b |\n";  // 13 cells
    EXPECT_EQ(occurrences(render(note + fullerRows), "<tr ").size(), 1u + 1000u);
}

// The passes over the tree once went down one call per level of nesting: a line of a few hundred thousand ">" (or
// "- ", or "*" on each side of a letter) ran the thread out of stack. Each renders whole, as cmark-gfm nests it.
TEST(RenderPipeline, NestingAsDeepAsTheNoteLikesRenders) {
    const auto repeated = [](std::string_view unit, std::size_t times) {
        std::string text;
        text.reserve(unit.size() * times);
        for (std::size_t i = 0; i < times; ++i) text += unit;
        return text;
    };
    struct Case {
        const char* name;
        std::string note;
        std::string_view element;  // what each level opens
        std::size_t levels;
    } cases[] = {
        {"block quotes", repeated(">", 250000) + " a\n", "<blockquote", 250000},
        {"lists", repeated("- ", 100000) + "a\n", "<ul", 100000},
        {"emphasis", repeated("*", 45000) + "a" + repeated("*", 45000) + "\n", "<strong>", 22500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = renderMarkdownToHTML(c.note, true);
        EXPECT_EQ(occurrences(html, c.element).size(), c.levels);
        EXPECT_EQ(occurrences(html, ">a<").size(), 1u);
    }
}

// A quit stops a render of rows that cost cmark-gfm's table extension the most: the render asks whether to stop
// while cmark-gfm reads the note's blocks, and ends at the first question answered yes, not once the whole note is
// read.
TEST(RenderPipeline, ARenderIsAskedToStopWhileItsTableRowsAreRead) {
    const std::string row = std::string(markdown_syntax::kMostPipesInATableLine, '|') + "\n";
    std::string note = "| a |\n|---|\n";
    while (note.size() < 1024 * 1024) note += row;
    // Once asked to stop, the render stays stopped (as a quit's stop token does).
    int asked = 0;
    const int stopAt = 6;  // a question well before the last part of the note is read
    const auto result = renderMarkdownToHTML(note, true, [&] { return ++asked >= stopAt; });
    EXPECT_FALSE(result.has_value());
    EXPECT_LE(asked, stopAt + 1) << "it ends at the next step";
    // Never stopped, the same render asks all along the note and gives the table.
    asked = 0;
    const auto whole = renderMarkdownToHTML(note, true, [&] { return ++asked < 0; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_GT(asked, stopAt);
    EXPECT_EQ(whole->rfind("<table", 0), 0u);
}

}  // namespace
}  // namespace ombrel::test
