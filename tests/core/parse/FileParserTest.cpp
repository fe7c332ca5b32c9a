/*
 * Holds the note parser to small notes paired with the links, tags and headings they must give,
 * compared as whole vectors so that order, repeats, line numbers and absent parts all count.
 * Single-construct tables come first, most of them through FileParser::parse, with frontmatterTags
 * and stripInlineMarkdown also called on their own. The later tests mix constructs: excluded
 * regions, line terminators and very long notes. Line numbers are 1-based and count from the top
 * of the note, front matter included.
 */
#include <gtest/gtest.h>

#include "core/parse/FileParser.h"

namespace ombrel {
namespace {

using Source = ParsedTag::Source;

// Drops the source and line of each tag but keeps order and repeats, so "#a #a" gives two entries.
// Front matter tags would show up here too, after the inline ones.
std::vector<std::string> tagNames(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& t : FileParser::parse(text).tags) out.push_back(t.name);
    return out;
}

TEST(FileParserLinks, TargetHeadingAndAlias) {
    // An absent part, which differs from an empty one. "[[Note#]]" and "[[Note|]]" give no link at
    // all, rather than a link with an empty heading or alias.
    const std::optional<std::string> none;
    struct Case {
        const char* text;
        // The initializers below run target, heading, alias, line. A "^" stays in the heading when
        // it follows "#", so "[[Note#^block]]" gives "^block", while "[[Note^block]]" is no link.
        std::vector<ParsedLink> links;
    } cases[] = {
        {"[[Note]]", {{"Note", none, none, 1}}},
        {"[[Note#Part|shown]]", {{"Note", "Part", "shown", 1}}},
        {"[[Note|shown]]", {{"Note", none, "shown", 1}}},
        {"[[Note#Part]]", {{"Note", "Part", none, 1}}},
        {"[[ Note ]]", {{"Note", none, none, 1}}},
        {"[[Note#^block]]", {{"Note", "^block", none, 1}}},
        {"![[image.png]]", {{"image.png", none, none, 1}}},
        {"[[Note^block]] [[Note#]] [[Note|]] [[#Part]]", {}},
        // A target or an alias of white space only names or shows nothing: no link, as the preview keeps it text.
        {"[[ ]] [[\t]] [[ |x]] [[ #h]] [[Note| ]] [[Note#Part|\t]]", {}},
        {"a\n[[One]] and\n\n[[Two]]", {{"One", none, none, 2}, {"Two", none, none, 4}}},
        // A "[[" left open takes nothing after a line break, and the last "[[" before a target opens the link.
        {"Todo: [[ later\nthe [[Plan]]", {{"Plan", none, none, 2}}},
        {"[[a [[Plan|p]] [[[x]]", {{"Plan", none, "p", 1}, {"x", none, none, 1}}},
        // In a table row a bare "|" ends a cell, which no link crosses; the escaped one is the alias's bar. In a
        // paragraph the bare one is the alias's bar.
        {"| a | b |\n|---|---|\n| [[ later | the [[Plan\\|plan]] |\n| [[x|y]] | z |\n\n[[x|y]]\n",
         {{"Plan", none, "plan", 3}, {"x", none, "y", 6}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FileParser::parse(c.text).links, c.links) << c.text;
}

// Names come out in lower case, beyond ASCII too ("Ärger" gives "ärger"). Digits alone make no
// tag, though "#a1" does, a "#" right after a letter starts none, and a closing full stop is left
// out of the name.
TEST(FileParserTags, InlineTagRules) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"#later", {"later"}},
        {"#Project/Alpha", {"project/alpha"}},
        {"#a1", {"a1"}},
        {"#123", {}},
        {"a#b", {}},
        {"C#", {}},
        {"# Title", {}},
        {"#tag.", {"tag"}},
        {"x #Ärger y\t#two", {"ärger", "two"}},
        {"#a #a", {"a", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tagNames(c.text), c.names) << c.text;
}

// One line feeds both results: the tag is recorded, and its text also stays in the heading.
TEST(FileParserTags, TagOnAHeadingLine) {
    auto note = FileParser::parse("intro\n## Plan #later");
    EXPECT_EQ(note.tags, (std::vector<ParsedTag>{{"later", 2, Source::inline_}}));
    EXPECT_EQ(note.headings, (std::vector<ParsedHeading>{{"Plan #later", 2, 2}}));
}

// Brackets make a list whose empty items are dropped, so "[one,, two]" gives two names, but a bare
// "a, b" is a single tag. The key matches in either case, and the first of two "tags" keys wins.
TEST(FileParserTags, FrontMatterTags) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"---\ntags: [Alpha, 'Beta', Gamma ]\n---\n", {"alpha", "beta", "gamma"}},
        {"---\ntags: a, b\n---\n", {"a, b"}},
        {"---\ntags:\n  - x\n  - \"Y\"\n---\n", {"x", "y"}},
        {"---\nTags: [one,, two]\n---\n", {"one", "two"}},
        {"---\ntitle: t\n---\n", {}},
        {"---\ntags: [a]\ntags: [b]\n---\n", {"a"}},
        {"no front matter", {}},
    };
    for (const auto& c : cases) {
        std::vector<ParsedTag> expected;
        for (const auto& n : c.names) expected.push_back({n, 1, Source::frontmatter});
        EXPECT_EQ(FileParser::frontmatterTags(c.text), expected) << c.text;
    }
}

TEST(FileParserTags, InlineTagsComeBeforeFrontMatterTags) {
    auto note = FileParser::parse("---\ntags: [fm]\n---\ntext #inline\n");
    EXPECT_EQ(note.tags, (std::vector<ParsedTag>{{"inline", 4, Source::inline_}, {"fm", 1, Source::frontmatter}}));
}

TEST(FileParserHeadings, LevelsAndLines) {
    struct Case {
        const char* text;
        std::vector<ParsedHeading> headings;
    } cases[] = {
        {"#\nIntro", {{"Intro", 1, 1}}},
        {"####### Deep", {}},
        {"###### Six", {{"Six", 6, 1}}},
        {"text\n## Two\n", {{"Two", 2, 2}}},
        {"## **Bold** and *it* with `code` ~~gone~~", {{"Bold and it with code gone", 2, 1}}},
        {"## See ![logo](a.png) and [site](b.html)", {{"See logo and site", 2, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FileParser::parse(c.text).headings, c.headings) << c.text;
}

// Underscores inside a word are no emphasis, so "snake_case_name" survives whole. An image leaves
// its alt text, and nothing when that is empty.
TEST(FileParserStrip, InlineMarkdown) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"**Bold** and *it* with `code` ~~gone~~", "Bold and it with code gone"},
        {"See ![logo](a.png) and [site](b.html)", "See logo and site"},
        {"__under__ _score_", "under score"},
        {"snake_case_name", "snake_case_name"},
        {"  padded\t", "padded"},
        {"![](x.png)", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileParser::stripInlineMarkdown(c.in), c.out) << c.in;
}

TEST(FileParserExclusions, FrontMatterAndFencedCodeAreSkipped) {
    auto note = FileParser::parse(
        "---\ntitle: [[Hidden]]\n---\n```js\n[[InCode]] #code\n# Not a heading\n```\n[[Seen]] #seen\n");
    // Stops the test before links[0] is read from an empty vector.
    ASSERT_EQ(note.links.size(), 1u);
    EXPECT_EQ(note.links[0].target, "Seen");
    EXPECT_EQ(note.links[0].lineNumber, 8);
    EXPECT_EQ(tagNames("~~~\n#code\n~~~\n#seen"), std::vector<std::string>{"seen"});
    EXPECT_TRUE(note.headings.empty());
}

// Only a fence that has its closing line hides what follows it; here the link and the heading
// after the opening line are both found.
TEST(FileParserExclusions, UnclosedFenceExcludesNothing) {
    auto note = FileParser::parse("```\n[[A]]\n# Heading\n");
    EXPECT_EQ(note.links.size(), 1u);
    EXPECT_EQ(note.headings.size(), 1u);
}

TEST(FileParserExclusions, NoLinkCrossesABlock) {
    // A "[[" inside the block and a "]]" after it: no link spans a line, so none starts in a block and ends
    // outside it (the preview shows none there either).
    EXPECT_TRUE(FileParser::parse("```\n[[A\n```\nB]]\n").links.empty());
    EXPECT_TRUE(FileParser::parse("---\ntitle: [[A\n---\nB]]\n").links.empty());
}

TEST(FileParserLines, CrlfNotesMatchTheirLfForm) {
    const std::string lf = "---\ntags: [fm]\ntitle: [[Hidden]]\n---\n# Title\n\n```\n[[InCode]]\n```\n[[Link|Alias]] #tag\n## Sub\n";
    std::string crlf;
    // Each line feed becomes two characters, and the rest is copied as it is.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    auto expected = FileParser::parse(lf);
    // Compares the whole note, so a carriage return left in a heading or alias, or a CR LF counted
    // as two lines, fails here.
    EXPECT_EQ(FileParser::parse(crlf), expected);
    // The counts keep the comparison above from passing on two empty results. "Hidden" and
    // "InCode" are excluded, which leaves one link.
    EXPECT_EQ(expected.links.size(), 1u);
    EXPECT_EQ(expected.headings.size(), 2u);
    EXPECT_EQ(expected.tags.size(), 2u);
}

TEST(FileParserLines, EveryLineTerminatorCounts) {
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {"a\n#t", 2},          {"a\r#t", 2},           {"a\r\n#t", 2},          {"a\u0085#t", 2},
        {"a\u2028#t", 2},      {"a\u2029#t", 2},       {"a\n\r\n\r#t", 4},       {"\xf0\x9f\x98\x80\n#t", 2},
    };
    for (const auto& c : cases) {
        auto note = FileParser::parse(c.text);
        ASSERT_EQ(note.tags.size(), 1u) << c.text;
        EXPECT_EQ(note.tags[0].lineNumber, c.line) << c.text;
    }
}

// Notes of marks that never close once stalled indexing: "[[" repeated (40 KB took 38 s) and a heading of "![a]("
// repeated (69 s). These are larger; each parses at once now, and ctest's time-out would catch a relapse.
TEST(FileParserLongNotes, UnclosedMarksParseWithTheirResults) {
    auto repeated = [](std::string_view piece, std::size_t times) {
        std::string s;
        for (std::size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    EXPECT_EQ(FileParser::parse(repeated("[[", 50000)), ParsedNote{});
    // The first "[[" already has a target and a bar, so its alias runs to the only "]]" and
    // swallows the other 24999 repeats.
    EXPECT_EQ(FileParser::parse(repeated("[[a|", 25000) + "]]").links, (std::vector<ParsedLink>{
        {"a", std::nullopt, repeated("[[a|", 24999), 1}}));
    for (const char* piece : {"![a](", "[a](", " _a", "**a", "~~a", "`a"}) {
        // The "x" gives the heading known text ahead of the marks. Only that start is checked, not
        // what becomes of the 20000 unclosed pieces.
        const auto note = FileParser::parse("# x" + repeated(piece, 20000));
        ASSERT_EQ(note.headings.size(), 1u) << piece;
        EXPECT_TRUE(note.headings[0].text.starts_with("x")) << piece;
    }
}

}  // namespace
}  // namespace ombrel
