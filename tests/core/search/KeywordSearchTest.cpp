#include <gtest/gtest.h>

#include "core/sys/Unicode.h"
#include "tests/core/indexing/IndexedVault.h"

namespace ombrel {
namespace {

using Strings = std::vector<std::string>;

class KeywordSearch : public ::testing::Test, public test::IndexedVault {
protected:
    Strings groupedPaths(std::string_view query) {
        Strings out;
        for (const auto& g : index.groupedSearch(query)) out.push_back(g.file.path);
        return out;
    }
    Strings flatPaths(std::string_view query) {
        Strings out;
        for (const auto& r : index.search(query)) out.push_back(r.file.path);
        return out;
    }
    const SearchFileGroup* group(const std::vector<SearchFileGroup>& groups, const std::string& path) {
        for (const auto& g : groups)
            if (g.file.path == path) return &g;
        return nullptr;
    }
};

TEST_F(KeywordSearch, NameHitsComeFirstThenContentByRank) {
    vault.write("roadmap.md", "nothing relevant");
    vault.write("map.md", "a map here");
    vault.write("plain.md", "the map and the map again, map map");
    vault.write("other.md", "a map");
    pass();

    auto groups = index.groupedSearch("map");
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].file.path, "map.md");
    EXPECT_TRUE(groups[0].matchesFilename);
    EXPECT_LT(groups[0].relevanceRank, 0);

    EXPECT_EQ(groups[1].file.path, "roadmap.md");
    EXPECT_TRUE(groups[1].matchesFilename);
    EXPECT_EQ(groups[1].relevanceRank, 1.7976931348623157e308);
    EXPECT_TRUE(groups[1].excerpts.empty());

    // Content-only hits by bm25: more occurrences rank better.
    EXPECT_EQ(groups[2].file.path, "plain.md");
    EXPECT_EQ(groups[3].file.path, "other.md");
    EXPECT_FALSE(groups[2].matchesFilename);
    EXPECT_LT(groups[2].relevanceRank, groups[3].relevanceRank);
    for (const auto& g : groups) EXPECT_EQ(g.vaultRootURL, vault.path());
}

TEST_F(KeywordSearch, WordsArePrefixesAndPhrasesAreExact) {
    vault.write("book.md", "my notebook is full");
    vault.write("road.md", "the road map of q3 design");
    vault.write("maps.md", "road trips and map reading for design in q3");
    pass();

    EXPECT_EQ(groupedPaths("note"), Strings{"book.md"});
    EXPECT_EQ(groupedPaths("\"note\""), Strings{});
    EXPECT_EQ(groupedPaths("design \"road map\" q3"), Strings{"road.md"});
    // A phrase written between two letters is cut out and the letters join into one word: "dd" finds nothing,
    // "de" + "sign" = "design".
    EXPECT_EQ(groupedPaths("d\"road map\"d"), Strings{});
    EXPECT_EQ(groupedPaths("de\"road map\"sign"), Strings{"road.md"});
    // Without a closing quote there is no phrase; "" holds none either.
    EXPECT_EQ(groupedPaths("\"note"), Strings{"book.md"});
    EXPECT_EQ(groupedPaths("\"\"note"), Strings{"book.md"});

    // The flat search takes every word of a phrase as a prefix of its own.
    auto flat = flatPaths("\"road map\"");
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (Strings{"maps.md", "road.md"}));
    EXPECT_EQ(flatPaths("note"), Strings{"book.md"});
}

TEST_F(KeywordSearch, QuerySyntaxInTheTextIsSearchedAsWords) {
    vault.write("syntax.md", "or not near col foo bar baz it's");
    vault.write("other.md", "unrelated");
    pass();
    for (const char* q : {"OR NOT NEAR col:foo ^bar (baz)", "it\"s", "near*", "+bar -baz"}) {
        EXPECT_EQ(groupedPaths(q), Strings{"syntax.md"}) << q;
        EXPECT_EQ(flatPaths(q), Strings{"syntax.md"}) << q;
    }
    // Unbalanced syntax and a stray quote give no hit and no error.
    EXPECT_TRUE(index.groupedSearch("OR NOT ( col:x ^y \"").empty());
    EXPECT_TRUE(index.search("OR NOT ( col:x ^y \"").empty());
}

TEST_F(KeywordSearch, EmptyAndBlankQueriesFindNothing) {
    vault.write("a.md", "some words\n\nmore");
    pass();
    for (const char* q : {"", " \t ", "\n", "\n\n\n", "\u3000"}) {
        EXPECT_TRUE(index.groupedSearch(q).empty()) << q;
        EXPECT_TRUE(index.search(q).empty()) << q;
    }
}

TEST_F(KeywordSearch, ExcerptsAreTheFirstFiveHighlightedLines) {
    std::string longLine;
    for (int i = 0; i < 250; ++i) longLine += "e\u0301";  // one character, two code points
    vault.write("many.md", "intro\nzebra one\nskip\nzebra two\nzebra three\nzebra four\nzebra five\nzebra six\n" +
                               longLine + " zebra\n");
    vault.write("cut.md", "zebra first\n" + longLine + " zebra\n");
    vault.write("marks.md", "a << b >> c\nzebra <<here>>\n");
    pass();

    auto groups = index.groupedSearch("zebra");
    const auto* many = group(groups, "many.md");
    ASSERT_NE(many, nullptr);
    std::vector<std::int64_t> lines;
    for (const auto& e : many->excerpts) lines.push_back(e.lineNumber);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 4, 5, 6, 7}));
    EXPECT_EQ(many->excerpts[0].contextLine, "zebra one");

    // A long line is cut to 200 characters even though its match lies beyond the cut.
    const auto* cut = group(groups, "cut.md");
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->excerpts.size(), 2u);
    EXPECT_EQ(cut->excerpts[1].lineNumber, 2);
    EXPECT_EQ(cut->excerpts[1].contextLine, longLine.substr(0, 200 * 3));
    EXPECT_EQ(sys::graphemeCount(cut->excerpts[1].contextLine), 200u);

    // A line holding "<<" itself counts as a match; every marker is removed.
    const auto* marks = group(groups, "marks.md");
    ASSERT_NE(marks, nullptr);
    ASSERT_EQ(marks->excerpts.size(), 2u);
    EXPECT_EQ(marks->excerpts[0], (MatchExcerpt{1, "a  b  c"}));
    EXPECT_EQ(marks->excerpts[1], (MatchExcerpt{2, "zebra here"}));
}

TEST_F(KeywordSearch, NameMatchedThroughTheIndexHasRankButNoExcerpts) {
    vault.write("design.md", "nothing about it");
    pass();
    auto groups = index.groupedSearch("design");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].matchesFilename);
    EXPECT_LT(groups[0].relevanceRank, 0);
    EXPECT_TRUE(groups[0].excerpts.empty());
}

TEST_F(KeywordSearch, NameTermsAreLiteralInLike) {
    vault.write("abc.md", "x");
    vault.write("xa_cx.md", "y");
    vault.write("za%cz.md", "y");
    vault.write("Abd.md", "z");
    pass();
    // Wildcards in a term match only themselves.
    EXPECT_EQ(groupedPaths("a_c"), Strings{"xa_cx.md"});
    EXPECT_EQ(groupedPaths("a%c"), Strings{"za%cz.md"});
    EXPECT_EQ(groupedPaths("\\"), Strings{});
    // Name matching ignores case; groups equal on flag and rank go by path without regard to case.
    EXPECT_EQ(groupedPaths("b"), (Strings{"abc.md", "Abd.md"}));
    EXPECT_TRUE(index.groupedSearch("b")[1].matchesFilename);
}

TEST_F(KeywordSearch, EqualGroupsGoByPathIgnoringCase) {
    vault.write("b/Zeta map.md", "-");
    vault.write("a/zz map.md", "-");
    vault.write("B/map.md", "-");
    vault.write("c/map.md", "-");
    pass();
    auto paths = groupedPaths("map");
    // Notes matched by content (through their file name) come before the name-only ones.
    Strings contentHits(paths.begin(), paths.begin() + 4);
    std::sort(contentHits.begin(), contentHits.end());
    EXPECT_EQ(contentHits, (Strings{"B/map.md", "a/zz map.md", "b/Zeta map.md", "c/map.md"}));

    // Name-only groups share the greatest rank: path order, case ignored.
    vault.write("Q/roadmap.md", "-");
    vault.write("q/aroadmap.md", "-");
    vault.write("p/Roadmap.md", "-");
    pass();
    auto named = groupedPaths("oadma");
    EXPECT_EQ(named, (Strings{"p/Roadmap.md", "q/aroadmap.md", "Q/roadmap.md"}));
}

TEST_F(KeywordSearch, AtMostFiftyContentGroupsAndFiftyResults) {
    for (int i = 0; i < 60; ++i) vault.write("n" + std::to_string(i) + ".md", "common word");
    vault.write("best.md", "common common common");
    pass();
    EXPECT_EQ(index.groupedSearch("common").size(), 50u);
    auto results = index.search("common");
    ASSERT_EQ(results.size(), 50u);
    EXPECT_EQ(results[0].file.path, "best.md");
    EXPECT_EQ(results[0].snippet, "<b>common</b> <b>common</b> <b>common</b>");
}

TEST_F(KeywordSearch, SnippetsMarkMatchesAndCuts) {
    std::string text = "start";
    for (int i = 0; i < 60; ++i) text += " filler";
    vault.write("long.md", text + " target end");
    pass();
    auto results = index.search("targ");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NE(results[0].snippet.find("<b>target</b>"), std::string::npos);
    EXPECT_TRUE(results[0].snippet.starts_with("…")) << results[0].snippet;
}

TEST_F(KeywordSearch, AFailingNameStatementEmptiesTheWholeResult) {
    // SQLite refuses LIKE patterns over 50,000 bytes; the content statement finds the note first.
    const std::string longWord(60'000, 'q');
    vault.write("long.md", longWord + " tail");
    pass();
    EXPECT_EQ(groupedPaths(longWord.substr(0, 40'000)), Strings{"long.md"});
    EXPECT_EQ(groupedPaths(longWord), Strings{});
    EXPECT_EQ(flatPaths(longWord), Strings{"long.md"});
}

TEST_F(KeywordSearch, ABrokenIndexGivesEmptyResults) {
    vault.write("a.md", "alpha");
    pass();
    ASSERT_EQ(groupedPaths("alpha"), Strings{"a.md"});
    index.dbPool().write([](db::Connection& c) { c.execute("DROP TABLE files_fts"); });
    EXPECT_TRUE(index.groupedSearch("alpha").empty());
    EXPECT_TRUE(index.search("alpha").empty());
}

}  // namespace
}  // namespace ombrel
