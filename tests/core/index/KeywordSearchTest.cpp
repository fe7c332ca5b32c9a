#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "core/index/KeywordSearch.h"
#include "core/sys/Unicode.h"
#include "tests/core/index/IndexedVault.h"

namespace ombrel {

void PrintTo(const MatchExcerpt& e, std::ostream* os) {
    *os << e.lineNumber << ": \"" << e.contextLine << "\"";
}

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
    // The notes ORDER BY bm25 LIMIT 50 keeps for an FTS5 query, with their ranks.
    std::set<std::pair<std::int64_t, double>> bestByBm25(const std::string& fts) {
        std::set<std::pair<std::int64_t, double>> out;
        database().read([&](db::Connection& c) {
            c.forEach("SELECT f.id, bm25(files_fts) FROM files_fts JOIN files f ON f.id = files_fts.rowid "
                      "WHERE files_fts MATCH ? ORDER BY bm25(files_fts) LIMIT 50",
                      {fts}, [&](const db::Row& r) { out.emplace(r.integer(0), r.real(1)); });
        });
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

// The excerpts as the whole-text highlight() of SQLite gives them: the first five lines holding "<<", markers
// removed, cut to 200 characters. Keyed by file id.
std::map<std::int64_t, std::vector<MatchExcerpt>> excerptsByHighlight(test::IndexedVault& v,
                                                                      const std::string& fts) {
    std::map<std::int64_t, std::vector<MatchExcerpt>> out;
    v.database().read([&](db::Connection& c) {
        c.forEach("SELECT rowid, highlight(files_fts, 1, '<<', '>>') FROM files_fts WHERE files_fts MATCH ?",
                  {fts}, [&](const db::Row& row) {
                      auto& excerpts = out[row.integer(0)];
                      const std::string text = row.optionalText(1).value_or("");
                      std::size_t start = 0;
                      for (std::int64_t line = 1; excerpts.size() < 5 && start <= text.size(); ++line) {
                          std::size_t end = std::min(text.find('\n', start), text.size());
                          std::string plain = text.substr(start, end - start);
                          start = end + 1;
                          if (plain.find("<<") == std::string::npos) continue;
                          for (const char* marker : {"<<", ">>"})
                              for (std::size_t at = 0; (at = plain.find(marker, at)) != std::string::npos;)
                                  plain.erase(at, 2);
                          const auto bounds = sys::graphemeBoundaries(plain);
                          if (bounds.size() > 201) plain.resize(bounds[200]);
                          excerpts.push_back({line, plain});
                      }
                  });
    });
    return out;
}

// Excerpts of every returned note equal what the whole-text highlight gives; `fts` is the FTS5 query the
// grouped search makes of `query`.
void expectExcerptsAsByHighlight(test::IndexedVault& v, const std::string& query, const std::string& fts) {
    const auto expected = excerptsByHighlight(v, fts);
    const auto groups = v.index.groupedSearch(query);
    ASSERT_FALSE(groups.empty()) << query;
    for (const auto& g : groups) {
        if (g.relevanceRank == SearchFileGroup::kNameOnlyRank) continue;
        ASSERT_TRUE(expected.contains(g.file.id)) << g.file.path;
        EXPECT_EQ(g.excerpts, expected.at(g.file.id)) << query << " in " << g.file.path;
    }
}

TEST_F(KeywordSearch, ExcerptsOfLongNotesStopAtTheKeptLines) {
    std::string filler;
    for (int i = 0; i < 3000; ++i) filler += "plain line number " + std::to_string(i) + " of filler text\n";
    // Matches only on late lines; more matching lines than kept; a phrase across a line break; a long note
    // whose only "<<" lines are its own text; NUL bytes, which end highlight()'s pieces early.
    vault.write("late.md", filler + "a zebra at last\n" + filler + "zebra again\nand zebras\nend");
    std::string many;
    for (int i = 0; i < 12; ++i) many += "zebra " + std::to_string(i) + "\nfiller\n";
    vault.write("many.md", many + filler);
    vault.write("across.md", filler + "a zebra\ncrossing here\nzebra crossing\n" + filler);
    vault.write("marked.md", "zebra\n" + filler + "x << y\n<<\na<<b>>c\n<< zebra >>\n" + filler + "zebra\n");
    vault.write("nul.md", std::string("zebra one\nzeb\0ra two\n", 22) + filler +
                              std::string("zebra\0 three\nzebra\n", 20));
    vault.write("rest.md",
                "zebra here\n" + filler + "a << b\n" + filler + "<<\n<<x\n<< <<\n<<<\nlast <<\n" + filler);
    std::string heavy;  // characters of eleven bytes each: the cut at 200 lies far into the line
    for (int i = 0; i < 250; ++i) heavy += "e\u0301\u0302\u0303\u0304\u0305";
    vault.write("heavy.md", filler + "zebra " + heavy + "\n");
    vault.write("late-run.md", "zebra 1\nzebra 2\nzebra 3\nzebra 4\nfiller\nlast zebra line" +
                                   std::string(5000, ' ') + "still that line\n" + filler + "zebra\n");
    pass();

    expectExcerptsAsByHighlight(*this, "zebra", "\"zebra\"*");
    expectExcerptsAsByHighlight(*this, "\"zebra crossing\"", "\"zebra crossing\"");
    expectExcerptsAsByHighlight(*this, "zeb cross", "\"zeb\"* \"cross\"*");

    const auto groups = index.groupedSearch("zebra");
    std::map<std::string, std::vector<std::int64_t>> lines;
    for (const auto& g : groups)
        for (const auto& e : g.excerpts) lines[g.file.path].push_back(e.lineNumber);
    EXPECT_EQ(lines["late.md"], (std::vector<std::int64_t>{3001, 6002, 6003}));
    EXPECT_EQ(lines["many.md"], (std::vector<std::int64_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(lines["late-run.md"], (std::vector<std::int64_t>{1, 2, 3, 4, 6}));
    EXPECT_EQ(lines["rest.md"], (std::vector<std::int64_t>{1, 3002, 6003, 6004, 6005}));
}

// The notes kept are the ones the statement "ORDER BY bm25(files_fts) LIMIT 50" keeps, ties at the cut
// included: among notes of equal rank, those first in the table.
TEST_F(KeywordSearch, TheFiftyKeptAreTheOnesOrderByAndLimitKeep) {
    for (int i = 0; i < 70; ++i)
        vault.write("n" + std::to_string(100 + i) + ".md", i % 3 ? "zebra here" : "zebra and zebra again");
    pass();
    // Full-text rows without a note row never count, even when they would rank first: among the best, after
    // the best, or many of them ahead of every note.
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> strayRows;
    } cases[] = {
        {"no stray rows", {}},
        {"one stray row ranks first", {{900001, "zebra zebra zebra"}}},
        {"a stray row ranks last", {{900002, "zebra " + std::string(2000, 'q') + " filler words here"}}},
        {"sixty stray rows rank first", [] {
             std::vector<std::pair<std::int64_t, std::string>> rows;
             for (std::int64_t i = 0; i < 60; ++i) rows.emplace_back(910000 + i, "zebra zebra zebra zebra");
             return rows;
         }()},
    };
    for (const auto& c : cases) {
        database().write([&](db::Connection& w) {
            for (const auto& [rowid, content] : c.strayRows)
                w.execute("INSERT INTO files_fts(rowid, filename, content) VALUES (?, 'stray', ?)", {rowid, content});
        });
        // The stray rows count in bm25's idf as they do in ORDER BY's.
        const auto kept = bestByBm25("\"zebra\"*");
        ASSERT_EQ(kept.size(), 50u) << c.name;
        std::set<std::pair<std::int64_t, double>> found;
        for (const auto& g : index.groupedSearch("zebra")) {
            found.emplace(g.file.id, g.relevanceRank);
            EXPECT_EQ(g.excerpts.size(), 1u) << c.name << " " << g.file.path;
        }
        EXPECT_EQ(found, kept) << c.name;
    }
}

// A note's rank is bm25's to the last bit, whichever way it is reached: one word, one phrase (their idf from
// the rows the search itself sees), several parts, a part in more than half the notes (idf at its floor), a
// part that is also a file name.
TEST_F(KeywordSearch, RanksAreBm25sToTheBit) {
    std::mt19937 random(5);
    const Strings words = {"zebra", "crossing", "stripes", "savanna", "herd", "grass", "water", "lion"};
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (int w = 0; w < 3 + static_cast<int>(random() % 60); ++w) text += words[random() % words.size()] + " ";
        if (i % 3 == 0) text += "\nzebra crossing at the corner";
        vault.write("n" + std::to_string(i) + ".md", text);
    }
    vault.write("herd.md", "a note named herd");
    pass();
    const struct {
        const char* text;
        const char* fts;
    } queries[] = {
        {"zebra", "\"zebra\"*"},
        {"\"zebra crossing\"", "\"zebra crossing\""},
        {"zebra crossing", "\"zebra\"* \"crossing\"*"},
        {"\"zebra crossing\" corner", "\"zebra crossing\" \"corner\"*"},
        {"herd", "\"herd\"*"},
        {"sav", "\"sav\"*"},
        {"corner", "\"corner\"*"},
    };
    for (const auto& q : queries) {
        std::set<std::pair<std::int64_t, double>> found;
        for (const auto& g : index.groupedSearch(q.text))
            if (g.relevanceRank != SearchFileGroup::kNameOnlyRank) found.emplace(g.file.id, g.relevanceRank);
        ASSERT_FALSE(found.empty()) << q.text;
        EXPECT_EQ(found, bestByBm25(q.fts)) << q.text;
    }
}

// Excerpts come from a note's line description when it describes the note's current text, and from the
// note's whole text otherwise: a missing, stale or damaged description changes nothing but the speed.
TEST_F(KeywordSearch, ExcerptsDoNotDependOnTheLineDescriptions) {
    std::string filler;
    for (int i = 0; i < 200; ++i) filler += "filler line " + std::to_string(i) + "\n";
    vault.write("a.md", filler + "zebra one\n" + filler + "x << y\nzebra two\n");
    vault.write("b.md", "zebra\n" + filler + "zebra crossing");
    vault.write("c.md", std::string("zebra\0nul\nzebra\n", 16));
    pass();
    EXPECT_EQ(column("SELECT count(*) FROM files_lines"), Strings{"3"});
    EXPECT_EQ(column("SELECT lines IS NULL FROM files_lines WHERE file_id = ?", {idOf("c.md")}), Strings{"1"});
    const auto described = index.groupedSearch("zebra");
    ASSERT_EQ(described.size(), 3u);
    expectExcerptsAsByHighlight(*this, "zebra", "\"zebra\"*");

    const auto damage = [&](const char* sql) {
        database().write([&](db::Connection& c) { c.execute(sql, {idOf("a.md")}); });
        EXPECT_EQ(index.groupedSearch("zebra"), described) << sql;
    };
    damage("UPDATE files_lines SET lines = substr(lines, 1, 20) WHERE file_id = ?");
    damage("UPDATE files_lines SET lines = x'0100000001000000000000000000000014000000' WHERE file_id = ?");
    damage("UPDATE files_lines SET content_hash = 'other' WHERE file_id = ?");
    damage("DELETE FROM files_lines WHERE file_id = ?");

    // The next pass describes what is missing or stale, and a pass after it has nothing to write.
    pass();
    EXPECT_EQ(column("SELECT count(*) FROM files_lines l JOIN files f ON f.id = l.file_id WHERE l.content_hash = "
                     "f.content_hash"),
              Strings{"3"});
    EXPECT_EQ(index.groupedSearch("zebra"), described);
    db::Connection observer(index.databaseFile());
    const auto version = observer.scalarInteger("PRAGMA data_version");
    pass();
    EXPECT_EQ(observer.scalarInteger("PRAGMA data_version"), version);
}

TEST_F(KeywordSearch, ExcerptsAgreeWithTheWholeHighlightOnVariedNotes) {
    // Notes made of pieces that stress the markers: matches next to "<" and ">", phrases, line breaks,
    // several scripts; some long. More than fifty match, the best ones written last.
    std::vector<std::string> pieces = {"zebra",
                                       "zebras",
                                       "Zebra",
                                       "crossing",
                                       "zebra crossing",
                                       "<<",
                                       ">>",
                                       "<",
                                       ">",
                                       "a<<b",
                                       "é",
                                       "e\u0301",
                                       "日本語",
                                       "—",
                                       "\n",
                                       "\n\n",
                                       " ",
                                       "x",
                                       "-",
                                       "zebra-crossing",
                                       "Zébra",
                                       "zebra—crossing",
                                       "zebra_crossing",
                                       "ZEBRA9"};
    for (int c = 1; c < 128; ++c)
        pieces.push_back(std::string(1, static_cast<char>(c)));  // every ASCII character
    std::mt19937 random(7);
    for (int n = 0; n < 70; ++n) {
        std::string text;
        const int length = n % 9 == 0 ? 3000 : 40;
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()] + (random() % 3 ? " " : "");
        if (n >= 60)
            for (int i = 0; i < 30; ++i) text += " zebra crossing";
        vault.write("n" + std::to_string(n) + ".md", text);
    }
    pass();
    expectExcerptsAsByHighlight(*this, "zebra", "\"zebra\"*");
    expectExcerptsAsByHighlight(*this, "\"zebra crossing\"", "\"zebra crossing\"");
    expectExcerptsAsByHighlight(*this, "cross zeb", "\"cross\"* \"zeb\"*");
    expectExcerptsAsByHighlight(*this, "\"crossing zebra\" x", "\"crossing zebra\" \"x\"*");
}

TEST_F(KeywordSearch, LongLinesAreCutAtTheTwoHundredthCharacter) {
    // Lines past 200 characters with non-ASCII text: where the cut falls next to characters that stand
    // alone (dashes, tabs, CJK) and next to ones that join their neighbour (marks, CR, flags).
    const auto times = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::vector<std::string> lines = {
        times("\u2014", 250),
        times("\u2014", 200) + "\u0301" + times("x", 20),  // a mark joins the 200th character
        times("\u2014", 199) + "\u0301" + times("x", 20),
        times("\u2014", 200) + "\u0301\u0302",
        times("\u2014", 200),
        times("\u2014", 201),
        times("\u2014\t", 120),
        times("\u2014\r", 120),
        times("\u65e5", 230),
        times("\U0001F1EB\U0001F1F7", 120),  // flags: two code points each
        times("\u2014", 150) + times("\U0001F1EB\U0001F1F7", 60),
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        vault.write("l" + std::to_string(i) + ".md", lines[i] + " zebra\n");
    pass();
    expectExcerptsAsByHighlight(*this, "zebra", "\"zebra\"*");
    EXPECT_EQ(index.groupedSearch("zebra").size(), lines.size());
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

// snippet() scored a window at every hit by walking every hit again: 8.6 s for this note of 1 MB.
TEST_F(KeywordSearch, SnippetsOfNotesFullOfHitsComeAtOnce) {
    std::string text;
    while (text.size() < (1u << 20)) text += "alpha ";
    vault.write("full.md", text);
    pass();
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "<b>alpha</b> ";
    const auto results = index.search("alpha");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].snippet, expected + "<b>alpha</b>…");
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

// "a " repeated 10,000 times took 1.8 s on a vault of six notes, 100,000 times 183 s: every repeat was a part
// of its own. A part written again adds nothing (all must match), so it counts once, with the same results.
TEST_F(KeywordSearch, RepeatedPartsCountOnce) {
    vault.write("a.md", "a plan\nand a note");
    vault.write("b.md", "another thing");
    vault.write("plan.md", "nothing");
    pass();
    std::string repeated;
    for (int i = 0; i < 10000; ++i) repeated += "a \"and a\" plan ";
    EXPECT_EQ(index.groupedSearch(repeated), index.groupedSearch("a \"and a\" plan"));
    EXPECT_EQ(flatPaths(repeated), flatPaths("a and plan"));
    EXPECT_EQ(groupedPaths(repeated), (Strings{"a.md", "plan.md"}));

}

// Beyond a fixed number of distinct parts a query finds nothing, even where a note holds every one of them.
TEST_F(KeywordSearch, QueriesOfTooManyDistinctPartsFindNothing) {
    const std::size_t limit = ombrel::KeywordSearch::kMaxQueryParts;
    std::string words;
    for (std::size_t i = 0; i <= limit; ++i) words += "w" + std::to_string(i) + " ";
    vault.write("all.md", words);
    pass();
    const std::string atLimit = words.substr(0, words.find(" w" + std::to_string(limit) + " "));
    EXPECT_EQ(groupedPaths(atLimit), Strings{"all.md"});
    EXPECT_EQ(flatPaths(atLimit), Strings{"all.md"});
    EXPECT_EQ(groupedPaths(words), Strings{});
    EXPECT_EQ(flatPaths(words), Strings{});
}

// Ask's search: a question in plain words finds the notes that hold any of its content words, best first by bm25
// over the words each holds; its function words need not match, and FTS5 syntax in it is read as words.
TEST_F(KeywordSearch, AQuestionFindsTheNotesThatHoldItsContentWords) {
    vault.write("Garden.md", "Tomatoes go in the sunny bed by the fence; basil grows beside them.");
    vault.write("Orchard.md", "The old apple tree needs pruning in March.");
    vault.write("Recipes.md", "Apple pie: six apples, butter and flour.");
    vault.write("Shopping.md", "milk, bread, apples");
    vault.write("Meeting.md", "What do we know about where it is? Nothing of it was there.");
    pass();
    const struct {
        const char* question;
        const char* best;  // the first result, when one note must lead
        Strings found;     // every result, sorted
    } cases[] = {
        {"Where do tomatoes go?", "Garden.md", {"Garden.md"}},
        {"tomatoes", "Garden.md", {"Garden.md"}},
        {"what about apple", nullptr, {"Orchard.md", "Recipes.md", "Shopping.md"}},
        {"How do I prune the apple tree?", "Orchard.md", {"Orchard.md", "Recipes.md", "Shopping.md"}},
        {"Which notes mention basil or butter?", nullptr, {"Garden.md", "Recipes.md"}},
        {"Is there anything in my garden?", "Garden.md", {"Garden.md"}},  // its file name
        {"Don't the apples need pruning?", "Orchard.md", {"Orchard.md", "Recipes.md", "Shopping.md"}},
        // Only function words: every word counts.
        {"What is it about?", "Meeting.md", {"Meeting.md"}},
        {"the", nullptr, {"Garden.md", "Orchard.md"}},
        // Operators and quotes are words or nothing.
        {"NEAR(apple tree) OR col:x AND \"", "Orchard.md", {"Orchard.md", "Recipes.md", "Shopping.md"}},
        {"\"apple\" NOT tree*", "Orchard.md", {"Orchard.md", "Recipes.md", "Shopping.md"}},
        {"?! -- ()", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const auto& c : cases) {
        Strings paths;
        for (const auto& r : index.questionSearch(c.question)) paths.push_back(r.file.path);
        if (c.best) EXPECT_EQ(paths.empty() ? "" : paths.front(), c.best) << c.question;
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.found) << c.question;
    }
    // Each content word is one part, written once.
    const auto query = ombrel::KeywordSearch::questionQuery("Where do tomatoes go? Tomatoes, \"go\"!");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->fts, "\"tomatoes\" OR \"go\"");
    EXPECT_EQ(query->parts, 2u);
}

TEST_F(KeywordSearch, ABrokenIndexGivesEmptyResults) {
    vault.write("a.md", "alpha");
    pass();
    ASSERT_EQ(groupedPaths("alpha"), Strings{"a.md"});
    database().write([](db::Connection& c) { c.execute("DROP TABLE files_fts"); });
    EXPECT_TRUE(index.groupedSearch("alpha").empty());
    EXPECT_TRUE(index.search("alpha").empty());
}

}  // namespace
}  // namespace ombrel
