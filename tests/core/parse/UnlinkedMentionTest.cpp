// The mention rule that the index's unlinked mentions and the workspace's mention linking share.
#include <gtest/gtest.h>

#include "core/parse/UnlinkedMention.h"
#include "core/sys/Unicode.h"
#include "tests/core/parse/CMarkRegions.h"

#include <string>

namespace ombrel {
namespace {

// The expected mention is written between ⟦ and ⟧ in the text; a text without them holds none.
struct Case {
    const char16_t* name;
    const char16_t* marked;
};

struct Expectation {
    std::u16string text;
    std::optional<std::pair<int32_t, int32_t>> range;
};

Expectation expectationOf(std::u16string_view marked) {
    Expectation e;
    int32_t start = -1;
    for (char16_t c : marked) {
        if (c == u'⟦') start = static_cast<int32_t>(e.text.size());
        else if (c == u'⟧') e.range = std::pair{start, static_cast<int32_t>(e.text.size())};
        else e.text.push_back(c);
    }
    return e;
}

void expectFirstMentions(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        const Expectation e = expectationOf(c->marked);
        const auto found = firstMention(c->name, e.text);
        std::optional<std::pair<int32_t, int32_t>> got;
        if (found) got = std::pair{found->start, found->end};
        EXPECT_EQ(got, e.range) << "case " << (c - begin);
    }
}

TEST(MentionRule, TheNameAsAWholeWordUnderFullCaseFolding) {
    const Case cases[] = {
        {u"Plan", u"the ⟦plan⟧ here"},
        {u"Plan", u"Planning matters"},             // inside a longer word
        {u"Art", u"a start, an artist"},
        {u"Plan", u"⟦Plan⟧."},                      // a word's edge with punctuation
        {u"Plan", u"(⟦Plan⟧), Plan's"},
        {u"Plan", u"⟦Plan⟧'s goals"},
        {u"Plan", u"my_Plan, Plan_v2, Plan2, 2Plan"},
        {u"Plan", u"Plan_v2 and PLAN-B, ⟦PLAN⟧ - B"},
        // Letters of other scripts and combining marks continue a word too.
        {u"Plan", u"éPlan, Planä, Plane\u0301, Плаn, Plan\u0301"},
        {u"Café", u"les Cafés, le ⟦café⟧."},
        {u"Σίσυφος", u"αΣίσυφος, ο ⟦ΣΊΣΥΦΟΣ⟧."},
        {u"План", u"Планы и ⟦план⟧"},
        {u"東京", u"東京都"},
        {u"東京", u"「⟦東京⟧」"},
        // Full folding: ß is "ss", the capital sharp s too; half of its folding is no occurrence.
        {u"Straße", u"die ⟦STRASSE⟧ ist lang"},
        {u"STRASSE", u"die ⟦Straße⟧ hier"},
        {u"strasse", u"⟦STRA\u1E9EE⟧"},
        {u"Stras", u"die Straße"},
        {u"Strass", u"die Straße"},
        {u"Σίσυφος", u"⟦σίσυφοσ⟧"},
        // The dotted capital I folds to "i" and a combining dot: it names only texts that keep the dot.
        {u"İstanbul", u"in ⟦i\u0307stanbul⟧"},
        {u"İstanbul", u"⟦İSTANBUL⟧"},
        {u"İstanbul", u"ISTANBUL"},
        {u"istanbul", u"İstanbul"},
        {u"\U0001F600 x", u"a ⟦\U0001F600 X⟧"},
        {u"", u"anything"},
        {u"two\nlines", u"two\nlines"},
    };
    expectFirstMentions(std::begin(cases), std::end(cases));
}

TEST(MentionRule, NotWhereALinkWouldBreakTheNote) {
    const Case cases[] = {
        // Front matter and fenced code, also written with CR LF.
        {u"Plan", u"---\ntitle: Plan\ntags: [plan]\n---\nthe ⟦Plan⟧"},
        {u"Book 6", u"---\ntitle: Book 6486\n---\nBook 6486"},
        {u"Plan", u"---\r\ntitle: Plan\r\n---\r\n⟦Plan⟧\r\n"},
        {u"Plan", u"```\nPlan\n```\n~~~md\nPlan\n~~~\n⟦Plan⟧"},
        {u"Plan", u"```\r\nPlan\r\n```\r\n⟦Plan⟧"},
        // Code spans, within a paragraph.
        {u"Plan", u"use `Plan` and ``a ` Plan`` then ⟦Plan⟧"},
        {u"Plan", u"`a\nPlan` and ⟦Plan⟧"},
        {u"Plan", u"`Plan\nb` and ⟦Plan⟧"},        // closed on a later line of the paragraph
        {u"Plan", u"`unclosed\n\n⟦Plan⟧ `"},
        // Math as the preview pairs it: across lines of a paragraph, within a line, whatever surrounds it.
        {u"Plan", u"$Plan$ and $$Plan$$ and $$\nPlan\n$$ then ⟦Plan⟧"},
        {u"Plan", u"it costs $5 and Plan $10"},
        {u"Plan", u"it costs $5\n⟦Plan⟧ $10"},
        {u"Plan", u"a \\$ sign: ⟦Plan⟧ $"},
        {u"Plan", u"$$a\n\n⟦Plan⟧ $$"},
        {u"Plan", u"$a$5 Plan b$ ⟦Plan⟧"},  // math as the preview's parser reads it: "$a$5" does not close
        {u"Plan", u"`Plan`\n\n<b title='Plan'>\n \t\n[[Plan]]\n\n```\nPlan\n```\n$Plan$ ⟦Plan⟧"},  // paragraph after paragraph
        // HTML tags, comments and autolinks; the text between tags within a paragraph is the note's.
        {u"Plan", u"see <div title=\"Plan\">⟦Plan⟧</div>"},
        {u"Plan", u"<!-- Plan -> Plan --> <Plan> <https://x.org/Plan>"},
        {u"Plan", u"a < ⟦Plan⟧ > b"},                     // no tag: "<" and a space
        // Wiki-links, Markdown links and images, references; a bracket against the name.
        {u"Plan", u"[[Plan]] and [[x|the Plan]] then ⟦Plan⟧"},
        {u"Plan", u"[about Plan](plan.md) ![Plan](Plan.png) [Plan][ref] [x](a/Plan.md)"},
        {u"Plan", u"[ref]: https://x.org/Plan\n  [other]: Plan.md \"Plan\"\n⟦Plan⟧"},
        {u"Plan", u"[^1]: the ⟦Plan⟧"},
        {u"Plan", u"[Plan] [[Plan] Plan]"},
        {u"Plan", u"[a Plan b] [a Plan b][] [a Plan b][x] ![a Plan b] [a\nPlan b] [x]\n\n[a plan b]: p.md\n⟦Plan⟧"},
        {u"Plan", u"Plan(s), Plan[x], ⟦Plan⟧ (now)"},
        {u"Plan", u"the plan\n\n[PLAN]: https://x.org/plan"},
        {u"Plan", u"- [ ] ⟦Plan⟧ it"},
        {u"foo", u"[[foo] ⟦foo⟧"},
        // Bare URLs and e-mail addresses up to the next white space.
        {u"index", u"https://doc.rust-lang.org/book/index.html and ftp://x/index"},
        {u"index", u"www.example.com/index.html (www.x.org/index) ⟦index⟧"},
        {u"plan", u"plan@example.com and x.plan+y@a.b.org"},
        {u"plan", u"⟦plan⟧@"},
        // Tags as the parser reads them.
        {u"plan", u"#plan #project/plan ⟦plan⟧"},
        {u"plan", u"C#⟦plan⟧"},
    };
    expectFirstMentions(std::begin(cases), std::end(cases));
}

// Code and raw HTML where the preview's Markdown parser finds them, as seen in a real vault where linking changed
// lines inside code.
TEST(MentionRule, NeverInCodeOrRawHtmlAsThePreviewReadsIt) {
    const Case cases[] = {
        // A fence opened two spaces in, inside a list item; the line after a blank line inside it.
        {u"ref", u"1. Destructure it:\n\n  ```rust\n  let x = 1;\n\n  let Person { name, ref age } = person;\n  ```\n\n"
                 u"The ⟦ref⟧ keyword"},
        {u"ref", u"- Borrow parts of a value. E.g.\n  ```rust\n  let person = Person::new();\n\n"
                 u"  let Person { name, ref age } = person;\n  ```\n\nThe ⟦ref⟧ keyword"},
        {u"Plan", u"  ```\n  Plan\n  ```\n> ~~~\n> Plan\n>\n> Plan\n> ~~~\n⟦Plan⟧"},
        // Indented code, also after a list.
        {u"Widget", u"Intro.\n\n    Widget indented code\n\nThe ⟦Widget⟧"},
        {u"Widget", u"- item\n\n      Widget in the item's code\n\n⟦Widget⟧"},
        // An HTML comment across a blank line, and an HTML block's text.
        {u"Widget", u"<!-- Widget\n\nWidget -->\n⟦Widget⟧"},
        {u"Widget", u"<div title=\"widget\">Widget</div>\n\n⟦Widget⟧"},
        {u"Widget", u"<details>\nWidget\n</details>\n\n⟦Widget⟧"},
        // Inline code: code spans pair within each list item's paragraph, not across the list.
        {u"offset", u"- a `option, `result` b\n- `ptr::offset` c\n\nthe ⟦offset⟧"},
        {u"offset", u"- `a\n- ⟦offset⟧ b`"},
        // Math holds a backtick that no later run closes; a code span that opens inside it binds first, and the
        // math does not close.
        {u"Plan", u"$Plan `b$ ⟦Plan⟧"},
        {u"Plan", u"$a`$ b` ⟦Plan⟧ ` and Plan"},
    };
    expectFirstMentions(std::begin(cases), std::end(cases));
}

// A word a reader sees as the note's name, not part of a longer token. A hyphen joined to a word on either side
// makes one compound ("memory-efficient" is no mention of Memory): a link would split the compound, which names
// something else than the note, and the same joiner makes identifiers and dates ("SECURITY-zone", "2020-12-31").
// A "." or "-" that ends a sentence or clause, with no word right after it, leaves the name standing.
TEST(MentionRule, NotPartOfAPathFileNameUrlDateNumberOrIdentifier) {
    const Case cases[] = {
        // Dates and numbers.
        {u"2020", u"released (2020-12-31), 31.12.2020, 12/31/2020, 1,2020, 10:2020; in ⟦2020⟧."},
        {u"2020", u"build 2020.1 and v2020"},
        {u"500", u"cost 1,500 or 500,000 or ⟦500⟧, then"},
        // Paths and file names.
        {u"cfg", u"mk/cfg/arm(v7)-linux, C:\\cfg\\x, ~/cfg, /cfg and the ⟦cfg⟧ folder"},
        {u"CHANGELOG", u"See the CHANGELOG.md file, changelogs/changelog.yaml, .changelog, then the ⟦CHANGELOG⟧."},
        {u"gitignore", u"the .gitignore file"},
        {u"Plan", u"Plan.Next, Plan.md; ⟦Plan⟧. Done"},
        {u"Plan", u"⟦Plan⟧... and more"},
        // URLs without a scheme.
        {u"Plan", u"example.com/Plan and ⟦Plan⟧"},
        // Identifiers and compounds joined by "-" or "_".
        {u"security", u"security-zone, zone-security, --security, my_security, ⟦security⟧ - zone"},
        {u"Memory", u"a memory-efficient, low-memory design; ⟦memory⟧-- the rest"},
        {u"Memory", u"⟦Memory⟧- and time-bounds"},
        // A dash of its own, an em dash and an apostrophe do not join.
        {u"Plan", u"⟦Plan⟧—the best"},
        {u"Plan", u"the ⟦Plan⟧'s goals"},
    };
    expectFirstMentions(std::begin(cases), std::end(cases));
}

// The one place that decides where a mention is linked and what replaces it: the words as written stay, a table
// row keeps its cells (the alias's bar escaped), and a target no link can hold is never written.
TEST(MentionRule, TheLinkThatReplacesAMention) {
    struct LinkCase {
        const char16_t* name;
        const char16_t* target;
        const char16_t* text;
        std::optional<std::u16string> linked;  // the text once the link replaces the mention; none: no link
    };
    const LinkCase cases[] = {
        {u"Plan", u"Plan", u"the Plan here", u"the [[Plan]] here"},
        {u"Plan", u"Plan", u"the plan here", u"the [[Plan|plan]] here"},
        {u"Plan", u"work/Plan", u"the Plan here", u"the [[work/Plan|Plan]] here"},
        // Table rows: header, body, a row without outer pipes; a paragraph after the table is no row.
        {u"Plan", u"Plan", u"| plan | when |\n|---|---|\n| x | y |",
         u"| [[Plan\\|plan]] | when |\n|---|---|\n| x | y |"},
        {u"Plan", u"Plan", u"| a | b |\n|---|---|\n| the plan | today |",
         u"| a | b |\n|---|---|\n| the [[Plan\\|plan]] | today |"},
        {u"Plan", u"Plan", u"a | b\n--|--\nplan | x", u"a | b\n--|--\n[[Plan\\|plan]] | x"},
        {u"Plan", u"Plan", u"| a | b |\n|---|---|\n| Plan | x |", u"| a | b |\n|---|---|\n| [[Plan]] | x |"},
        {u"Plan", u"Plan", u"| a |\n|---|\n\nthe plan | x", u"| a |\n|---|\n\nthe [[Plan|plan]] | x"},
        // A cell beyond the header's columns is left out of the table: no mention there.
        {u"Plan", u"Plan", u"| a |\n|---|\n| x | plan |", std::nullopt},
        // A target that a link cannot hold whole.
        {u"Q|A", u"Q|A", u"see Q|A now", std::nullopt},
        {u"x^2", u"x^2", u"see x^2 now", std::nullopt},
        {u"C# tips", u"C# tips", u"see C# tips now", std::nullopt},
        {u"a[b]", u"a[b]", u"see a[b] now", std::nullopt},
        {u"Plan", u"", u"the Plan", std::nullopt},
        {u"Plan", u" Plan", u"the Plan", std::nullopt},
        // A backslash the preview reads as an escape: at the end ("[[Not\\|not\\]]" would link to "Not") or before
        // punctuation. One before a letter is a character to both.
        {u"Not\\", u"Not\\", u"see not\\ now", std::nullopt},
        {u"Not\\", u"Not\\", u"see Not\\ now", std::nullopt},
        {u"a\\*b", u"a\\*b", u"see a\\*b now", std::nullopt},
        {u"a\\b", u"a\\b", u"see a\\b now", u"see [[a\\b]] now"},
        // After an opening "[[" on the line with no "]" between, the new "]]" would close it: the new link would be
        // read as that link's alias or heading, or end a directive or whatever else a reader takes the opening for.
        // No mention there; a "]" or a line break in between leaves it standing.
        {u"Plan", u"Plan", u"See [[Notes|Plan and more.", std::nullopt},
        {u"Plan", u"Plan", u"See [[Notes#Part the plan", std::nullopt},
        {u"Plan", u"Plan", u"See [[Notes\\|the plan, and Plan", std::nullopt},
        {u"Plan", u"Plan", u"[[a]] [[[Notes|x Plan", std::nullopt},
        {u"Plan", u"Plan", u"| a | b |\n|---|---|\n| [[Notes\\|x the plan | y |", std::nullopt},
        {u"Plan", u"Plan", u"See [[Notes^x Plan", std::nullopt},
        {u"Plan", u"Plan", u"See [[Notes#|x Plan", std::nullopt},
        {u"Plan", u"Plan", u"See [[ |x Plan", std::nullopt},
        {u"Plan", u"Plan", u"[[!if test=\"enabled(plan) or enabled(Plan)\" then=\"\"\"", std::nullopt},
        {u"Plan", u"Plan", u"See [[Notes|x] Plan", u"See [[Notes|x] [[Plan]]"},
        {u"Plan", u"Plan", u"See [[Notes|x]] Plan", u"See [[Notes|x]] [[Plan]]"},
        {u"Plan", u"Plan", u"See [[Notes|x Plan, y] then Plan", u"See [[Notes|x Plan, y] then [[Plan]]"},
        {u"Plan", u"Plan", u"See [[Notes|draft\nthe plan", u"See [[Notes|draft\nthe [[Plan|plan]]"},
        {u"Plan", u"Plan", u"| [[Notes | the plan |\n|---|---|", u"| [[Notes | the [[Plan\\|plan]] |\n|---|---|"},
    };
    for (const LinkCase& c : cases) {
        const std::u16string text = c.text;
        const auto made = mentionLink(c.name, c.target, text);
        std::optional<std::u16string> linked;
        if (made) {
            linked = text;
            const MatchRange r = made->range;
            linked->replace(std::size_t(r.start), std::size_t(r.end - r.start), made->link);
        }
        EXPECT_EQ(linked, c.linked) << "case " << (&c - cases);
    }
}

// Link All on one note as the index's scan and the Link command do it, again until the scan finds no mention:
// the scan reports the line of the first mention (firstMentionLine), and the link is made on that line
// (lineRange, mentionLink). Returns the linked text and counts the links made.
std::u16string linkAll(std::u16string text, std::u16string_view name, int& made) {
    made = 0;
    for (const auto bound = text.size(); static_cast<std::size_t>(made) <= bound; ++made) {
        const auto found = firstMentionLine(name, text);
        if (!found) break;
        const auto line = lineRange(text, found->lineNumber);
        const auto link = line ? mentionLink(name, name, text, line->start, line->end) : std::nullopt;
        if (!link) {
            ADD_FAILURE() << "the scan reported a mention that no link is made for, on line " << found->lineNumber;
            break;
        }
        text.replace(std::size_t(link->range.start), std::size_t(link->range.end - link->range.start), link->link);
    }
    return text;
}

// A reference link's text, in any of its forms, is a link's text: a link written inside it would part the text
// from its definition, and Markdown would show the brackets instead of the link. A bracketed text is read so even
// where no definition names it. After an opening "[[" on its line ("[[!if test=..." of a wiki's directives) the
// new link's "]]" would close that opening. And no link is written where Markdown would read it as a link of its
// own. Each note, linked as Link All links it, keeps the Markdown links the preview's parser finds in it, no
// more and no fewer, and a plain mention is still linked.
TEST(MentionRule, LinkAllKeepsEveryMarkdownLinkOfTheNote) {
    struct LinkAllCase {
        const char* what;
        const char16_t* name;
        const char16_t* text;
        const char16_t* linked;  // none: nothing may change
        std::size_t markdownLinks;
    };
    const LinkAllCase cases[] = {
        {"shortcut", u"Chalk",
         u"Read about [unification in the Chalk project].\n\n[unification in the chalk project]: https://x.org/chalk\n",
         nullptr, 1},
        {"shortcut, quoted", u"Installation", u"See [\"Installation\"] first.\n\n[\"installation\"]: https://x.org/i\n",
         nullptr, 1},
        {"collapsed", u"Chalk", u"Built on [the Chalk engine][] today.\n\n[the chalk engine]: https://x.org/e\n",
         nullptr, 1},
        {"full", u"Chalk", u"Built on [the Chalk engine][e] today.\n\n[e]: https://x.org/e\n", nullptr, 1},
        {"full, across lines", u"Chalk", u"the [type inference of\nChalk][ti] here\n\n[ti]: https://x.org/ti\n",
         nullptr, 1},
        {"images", u"Chalk",
         u"![a Chalk diagram] and ![the Chalk logo][logo]\n\n[a chalk diagram]: d.png\n[logo]: l.png\n", nullptr, 2},
        {"a bracketed text no definition names", u"Chalk", u"An aside [as Chalk does] here.\n", nullptr, 0},
        {"after an opening [[ on its line", u"edittemplate",
         u"[[!if test=\"enabled(template) or enabled(edittemplate)\" then=\"\"\"\n## template pages\n\nTemplate "
         u"pages are wiki pages.\n\"\"\"]]\n",
         nullptr, 0},
        // A link written there would be a Markdown link: "[[union]]" holds the reference link "[union]",
        // "[[cfg]](bootstrap)" is a link to "bootstrap".
        {"words a definition names", u"union", u"used in a union declaration.\n\n[Union]: https://x.org/u\n", nullptr,
         0},
        {"a parenthesis after", u"cfg", u"Remove cfg(bootstrap) now.\n", nullptr, 0},
        {"a plain mention", u"Chalk", u"Chalk solves traits.\n", u"[[Chalk]] solves traits.\n", 0},
        {"a plain mention after a shortcut", u"Chalk",
         u"The [new Chalk book] and Chalk itself.\n\n[new chalk book]: https://x.org/b\n",
         u"The [new Chalk book] and [[Chalk]] itself.\n\n[new chalk book]: https://x.org/b\n", 1},
    };
    for (const LinkAllCase& c : cases) {
        const std::u16string text = c.text;
        int made = 0;
        const std::u16string linked = linkAll(text, c.name, made);
        EXPECT_EQ(sys::utf16ToUtf8(linked), sys::utf16ToUtf8(c.linked ? c.linked : c.text)) << c.what;
        EXPECT_EQ(made, c.linked ? 1 : 0) << c.what;
        const auto before = test::markdownLinksByCMark(sys::utf16ToUtf8(text));
        EXPECT_EQ(before.size(), c.markdownLinks) << c.what << ": the Markdown links as written";
        EXPECT_EQ(test::markdownLinksByCMark(sys::utf16ToUtf8(linked)), before) << c.what;
    }
}

TEST(MentionRule, LinesAndRangesAreCountedAtLineFeeds) {
    const std::u16string text = u"---\ntitle: Plan\n---\n\r\nsee  the Plan\r\nPlan";
    const auto line = firstMentionLine(u"plan", text);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lineNumber, 5);
    EXPECT_EQ(line->line, u"see  the Plan");
    // The range of a line leaves out its line feed and a carriage return before it.
    const auto fifth = lineRange(text, 5);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(text.substr(std::size_t(fifth->start), std::size_t(fifth->end - fifth->start)), u"see  the Plan");
    EXPECT_EQ(lineRange(text, 6)->end, int32_t(text.size()));
    EXPECT_FALSE(lineRange(text, 7));
    EXPECT_FALSE(lineRange(text, 0));
    // Searching one line finds only what lies wholly within it, judged in the whole text.
    EXPECT_FALSE(firstMention(u"plan", text, 4, 15)) << "the front matter's line";
    const auto last = firstMention(u"plan", text, lineRange(text, 6)->start, lineRange(text, 6)->end);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->start, int32_t(text.size()) - 4);
}

}  // namespace
}  // namespace ombrel
