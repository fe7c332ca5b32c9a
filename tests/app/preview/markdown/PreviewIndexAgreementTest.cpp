// What the preview shows as a tag or a wiki-link is what the index stores for the note: the real renderer beside the
// real indexing pass on a real database, over notes whose tags and links docs/features.md says how to write.
#include "app/preview/markdown/MarkdownRenderer.h"
#include "core/editing/MarkdownHighlightRules.h"
#include "core/parse/MarkdownStructure.h"
#include "core/parse/UnlinkedMention.h"
#include "core/sys/Unicode.h"
#include "tests/core/index/IndexedVault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {
namespace {

using Names = std::vector<std::string>;

// The texts between each `open` and the next `close` in `html`, in order.
Names between(const std::string& html, std::string_view open, char close) {
    Names out;
    for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        at += open.size();
        out.push_back(html.substr(at, html.find(close, at) - at));
    }
    return out;
}

TEST(PreviewAndIndex, ShowAndStoreTheSameTagsAndWikiLinks) {
    struct Case {
        const char* note;
        Names tags;   // lower-cased, as the index stores them
        Names links;  // the targets
    } cases[] = {
        // A tag needs white space or a line's start before its "#": not the end of a link, bold text, a code span
        // or an autolink, nor an element's opening.
        {"[x](https://u.org)#t1 **b**#t2 `c`#t3 x@e.org#t4 and #Real", {"real"}, {}},
        {"<https://e.org>#t5 ==m==#t6 $m$#t7 [[W]]#t8 <b>x</b>#t9 ~~s~~#t10", {}, {"W"}},
        {"**#bold** _#em_ **b** #after", {"after"}, {}},
        {"first #one\n#two and  \n#three", {"one", "two", "three"}, {}},
        // A wiki-link names a note: without a target, or with an alias of white space only, it is text (and a
        // tag after a space is a tag there).
        {"[[ ]] [[]] [[|x]] [[ |x]] [[ #h]] [[a| ]] [[Kept]] [[Plan#Part|see]]", {"h"}, {"Kept", "Plan"}},
        // A link that shows other words than its target (Auto-Link writes them) links to the target.
        {"see the [[work/Plan|plan]] and [[Solo|SOLO]]", {}, {"work/Plan", "Solo"}},
        // In a table row the alias's bar is written escaped, so that the row keeps its cells; in a paragraph the
        // escape reads the same.
        {"| a | b |\n|---|---|\n| [[Plan\\|plan]] | [[x/Memo#Part\\|memo]] |", {}, {"Plan", "x/Memo"}},
        {"see [[Plan\\|plan]]", {}, {"Plan"}},
        // A bare bar in a table row ends a cell: no link crosses it. In a paragraph it is the alias's bar.
        {"| a | b |\n|---|---|\n| [[x|y]] | z |\n\nsee [[x|y]]", {}, {"x"}},
    };
    IndexedVault vault;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        vault.vault.write("note" + std::to_string(i) + ".md", cases[i].note);
    vault.pass();

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::int64_t id = vault.idOf("note" + std::to_string(i) + ".md");
        ASSERT_GE(id, 0) << c.note;
        EXPECT_EQ(vault.column("SELECT tag FROM tags WHERE file_id = ? AND source = 'inline' ORDER BY id", {id}), c.tags)
            << "the index, in: " << c.note;
        EXPECT_EQ(vault.column("SELECT target_name FROM links WHERE source_file_id = ? ORDER BY id", {id}), c.links)
            << "the index, in: " << c.note;

        Names shownTags;
        for (std::string tag : between(markdown::renderMarkdownToHTML(c.note, false), "<span class=\"md-tag\">#", '<')) {
            for (char& ch : tag) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            shownTags.push_back(tag);
        }
        EXPECT_EQ(shownTags, c.tags) << "the preview, in: " << c.note;
        Names shownLinks;
        for (const std::string& href : between(markdown::renderMarkdownToHTML(c.note, true), "href=\"parvane://wiki/", '"'))
            shownLinks.push_back(href.substr(0, href.find('#')));
        EXPECT_EQ(shownLinks, c.links) << "the preview, in: " << c.note;
    }
}

// The targets of the wiki-links the editor colours in `note`: the coloured text between the brackets, up to its
// heading or alias.
Names colouredTargets(const std::string& note) {
    const std::u16string text = sys::utf8ToUtf16(note);
    Names out;
    for (const editing::StyleRun& run : editing::fullPass(text).runs) {
        if (run.attributes.foreground != editing::HighlightColor::themeWikiLink) continue;
        const std::string inside = sys::utf16ToUtf8(std::u16string_view(text).substr(
            static_cast<std::size_t>(run.location), static_cast<std::size_t>(run.length)));
        out.push_back(inside.substr(0, inside.find_first_of("#|\\")));
    }
    return out;
}

// A stray "[[" earlier in a note (on the line before, before a blank line, in a heading, after a link, or before a
// "]" on the mention's line) does not take what follows it into a link: the mention rule offers the mention, Link
// writes its link, and then the index stores a link to the note offered, which has the note among its backlinks,
// and the preview and the editor's colouring show the same links. An opening on the mention's line with no "]"
// between, which the link's "]]" would close ("[[Notes|", whose alias the link would become, or an opening some
// other reader of the note takes for something else), has the mention not offered, and the note keeps its links.
TEST(PreviewAndIndex, AfterLinkEveryReaderFindsTheLinkBesideAStrayOpening) {
    struct Stray {
        std::string text;
        bool offered;  // whether the mention after it is
    };
    const Stray strays[] = {
        {"Todo: [[ later\n", true}, {"Todo: [[ later\n\n", true}, {"# Todo [[ later\n", true},
        {"See [[Other]], todo: [[ later\n", true},
        // A "]" before the mention ends the opening's reach.
        {"See [[Notes|x] ", true}, {"See [[Notes|draft\n", true}, {"See [[Notes|x Plan, y] ", true},
        // Openings the written "]]" would close: whether a link reads from them or not (a "^" or "[" in the
        // target, a blank target, an empty heading), every reader that ends an opening at the first "]]" would
        // take the new link in.
        {"Todo: [[ later, ", false}, {"See [[Notes^x ", false}, {"See [[Notes [x ", false}, {"See [[ |x ", false},
        {"See [[Notes#|x ", false}, {"See [[Notes|", false}, {"See [[Notes| and ", false},
        {"See [[Notes#Part ", false}, {"See [[Notes\\|x ", false}, {"See [[Other]] and [[[Notes|x ", false},
        {"# Todo [[Notes|x ", false},
    };
    const std::string mentions[] = {"The Plan is ready.\n", "the plan is ready.\n"};
    std::vector<std::pair<std::string, bool>> notes;
    for (const Stray& stray : strays)
        for (const std::string& mention : mentions) notes.push_back({stray.text + mention, stray.offered});
    // In a table row, the stray in the mention's row or the row above, in another cell or in the mention's.
    notes.push_back({"| a | b |\n|---|---|\n| [[ later | the plan |\n", true});
    notes.push_back({"| a | b |\n|---|---|\n| [[ later | x |\n| the plan | y |\n", true});
    notes.push_back({"| a | b |\n|---|---|\n| [[Notes | the plan |\n", true});
    notes.push_back({"| a | b |\n|---|---|\n| x [[Notes\\|y the plan | z |\n", false});

    IndexedVault vault;
    vault.vault.write("Plan.md", "# Plan\n");
    vault.vault.write("Other.md", "# Other\n");
    vault.vault.write("Notes.md", "# Notes\n");
    std::vector<std::string> linked;
    std::vector<std::optional<std::string>> lines;  // of the mentions linked
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& [note, offered] = notes[i];
        const std::u16string text = sys::utf8ToUtf16(note);
        const auto made = mentionLink(u"Plan", u"Plan", text);
        EXPECT_EQ(made.has_value(), offered) << "offered in: " << note;
        std::u16string after = text;
        lines.emplace_back();
        if (made) {
            after.replace(static_cast<std::size_t>(made->range.start),
                          static_cast<std::size_t>(made->range.end - made->range.start), made->link);
            lines.back() = std::to_string(1 + std::count(text.begin(), text.begin() + made->range.start, u'\n'));
        }
        linked.push_back(sys::utf16ToUtf8(after));
        vault.vault.write("note" + std::to_string(i) + ".md", linked.back());
        vault.vault.write("before" + std::to_string(i) + ".md", note);
    }
    vault.pass();

    const std::int64_t plan = vault.idOf("Plan.md");
    for (std::size_t i = 0; i < linked.size(); ++i) {
        const std::string& note = linked[i];
        const std::int64_t id = vault.idOf("note" + std::to_string(i) + ".md");
        const auto linksOf = [&](std::int64_t file) {
            return vault.column("SELECT target_name FROM links WHERE source_file_id = ? ORDER BY id", {file});
        };
        const Names stored = linksOf(id);
        // The links the note held, and the one to Plan where a mention was linked: no other link appears.
        Names expected = linksOf(vault.idOf("before" + std::to_string(i) + ".md"));
        if (lines[i]) {
            expected.push_back("Plan");
            std::sort(expected.begin(), expected.end());
        }
        Names sorted = stored;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, expected) << "the index, in: " << note;
        EXPECT_EQ(vault.column("SELECT line_number FROM links WHERE source_file_id = ? AND target_name = 'Plan'", {id}),
                  lines[i] ? Names{*lines[i]} : Names{})
            << "the index, at the mention, in: " << note;
        EXPECT_EQ(vault.column("SELECT COUNT(*) FROM links WHERE source_file_id = ? AND target_file_id = ?", {id, plan}),
                  Names{lines[i] ? "1" : "0"})
            << "a backlink of Plan: " << note;
        Names shown;
        for (const std::string& href : between(markdown::renderMarkdownToHTML(note, true), "href=\"parvane://wiki/", '"'))
            shown.push_back(href);
        EXPECT_EQ(shown, stored) << "the preview, in: " << note;
        EXPECT_EQ(colouredTargets(note), stored) << "the editor, in: " << note;
    }
}

// A table of 70 columns (a CSV turned into Markdown) is a table to the preview and to the core's reading of notes,
// which links a mention in one of its cells with the escaped bar: both once read its lines of more than 64 "|" as
// text.
TEST(PreviewAndIndex, ATableOfSeventyColumnsIsATableToBoth) {
    std::string header = "|", delimiter = "|", row = "|";
    for (int i = 0; i < 70; ++i) {
        header += " h |";
        delimiter += "---|";
        row += i == 69 ? " the plan |" : " x |";
    }
    const std::string note = header + "\n" + delimiter + "\n" + row + "\n";
    const std::string html = markdown::renderMarkdownToHTML(note, true);
    EXPECT_EQ(between(html, "<th ", '>').size(), 70u);
    EXPECT_EQ(between(html, "<td ", '>').size(), 70u);

    const std::u16string text = sys::utf8ToUtf16(note);
    const MarkdownStructure structure(text);
    EXPECT_EQ(std::count_if(structure.textBlocks().begin(), structure.textBlocks().end(),
                            [](const MarkdownStructure::TextBlock& b) {
                                return b.kind == MarkdownStructure::TextBlock::Kind::tableCell;
                            }),
              140);
    const auto made = mentionLink(u"Plan", u"Plan", text);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->link, u"[[Plan\\|plan]]");
}

// The table row that Link writes keeps every cell: the escaped bar stays inside the link's cell, which shows the
// words as written, and the index stores them as the link's alias.
TEST(PreviewAndIndex, AnEscapedBarInATableRowKeepsTheCellsAndIsTheAliasBar) {
    const std::string note = "| task | when |\n|---|---|\n| the [[Plan\\|plan]] | today |\n";
    const std::string html = markdown::renderMarkdownToHTML(note, true);
    EXPECT_EQ(between(html, "<td", '>').size(), 2u) << html;
    EXPECT_NE(html.find("\">the <a href=\"parvane://wiki/Plan\" class=\"wiki-link\">plan</a></td>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("\">today</td>"), std::string::npos) << html;
    IndexedVault vault;
    vault.vault.write("table.md", note);
    vault.pass();
    EXPECT_EQ(vault.column("SELECT target_name || ' ' || display_text FROM links WHERE source_file_id = ?",
                           {vault.idOf("table.md")}),
              Names{"Plan plan"});
}

}  // namespace
}  // namespace ombrel::test
