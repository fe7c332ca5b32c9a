// The literal matcher is the reference: its scores and ranges are checked against worked values, and the
// prepared form must give exactly its answers, on hand-picked and on generated names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/match/FuzzyMatch.h"

namespace ombrel::match {
namespace {

using Ranges = std::vector<GraphemeRange>;

// One worked case for both matchers. The ranges count graphemes of the target and leave out their
// end, so {0, 4} over "notes.md" covers "note". When score is none, expectBoth doesn't look at the
// ranges.
struct Expected {
    std::string query, target;
    std::optional<int64_t> score;  // none: no match
    Ranges ranges;
};

// Turns a result into text so that one string comparison covers match or no match, score and
// ranges, and a failure prints readably. A score of 81 over {0, 4} reads "81; 0..<4". A match with
// score 0 and no ranges reads "0;", which keeps it distinct from "no match".
std::string describe(const std::optional<FuzzyMatchResult>& r) {
    if (!r) return "no match";
    std::string s = std::to_string(r->score) + ";";
    for (const auto& g : r->ranges) s += " " + std::to_string(g.start) + "..<" + std::to_string(g.end);
    return s;
}

// Runs the prepared matcher on a single pair with a key table of its own. The name and the query
// must be built from the same table, and here, as in the rest of these tests, the name goes in
// before the query.
std::optional<FuzzyMatchResult> prepared(const std::string& query, const std::string& target) {
    GraphemeKeys keys;
    const PreparedName name(target, keys);
    return fuzzyMatch(PreparedQuery(query, keys), name);
}

// Holds the literal and the prepared matcher to the same expected text. Both checks are non-fatal,
// so a failure of one still shows whether the other agrees, and the remaining cases of the table
// still run.
void expectBoth(const Expected& e) {
    const auto literal = fuzzyMatch(e.query, e.target);
    std::optional<FuzzyMatchResult> want;
    if (e.score) want = FuzzyMatchResult{*e.score, e.ranges};
    EXPECT_EQ(describe(literal), describe(want)) << "'" << e.query << "' in '" << e.target << "'";
    EXPECT_EQ(describe(prepared(e.query, e.target)), describe(want)) << "prepared: '" << e.query << "' in '" << e.target << "'";
}

// The scores can be worked by hand: 10 for each matched grapheme, bonuses for its place, minus 1
// for each target grapheme beyond the query's length and for each one skipped between matches.
// "note" in "notes.md" is 40 + 15 for the start + 5 + 10 + 15 for the run - 4 = 81. "qs" in
// "QuickSwitcher.md" is 20 + 15 + 8 for the capital - 14 - 4 = 25. The long name would come to 25
// - 28 = -3 and is held at 0, yet it remains a match, unlike "xyz".
TEST(FuzzyMatch, WorkedResults) {
    const std::vector<Expected> cases = {
        {"qs", "QuickSwitcher.md", 25, {{0, 1}, {5, 6}}},
        {"QS", "QuickSwitcher.md", 25, {{0, 1}, {5, 6}}},
        {"note", "notes.md", 81, {{0, 4}}},
        {"md", "notes.md", 31, {{6, 8}}},
        {"ns", "notes.md", 26, {{0, 1}, {4, 5}}},
        {"sw", "show switcher", 22, {{0, 1}, {3, 4}}},  // the leftmost alignment, not the second word
        {"b", "a_B", 28, {{2, 3}}},                     // separator and upper case together
        {"n", "Notes", 21, {{0, 1}}},                   // the first character earns +15 only
        {"a", "a very long file name here.md", 0, {{0, 1}}},
        {"xyz", "notes.md", std::nullopt, {}},
        {"", "any text", 0, {}},
        {"", "", 0, {}},
    };
    for (const auto& e : cases) expectBoth(e);
}

// "plan" in "Project Plan" takes the "P" of the first word and then "lan" of the second: 40 + 15 +
// 5 + 10 - 8 for length - 8 skipped = 54. "Note" in "NOTE" shows that capitals inside a run add up
// too: 40 + 15 + 5 + 10 + 15 + 3 times 8 = 109.
TEST(FuzzyMatch, ComputedValues) {
    const std::vector<Expected> cases = {
        {"plan", "Plan", 85, {{0, 4}}},
        {"plan", "planning-notes", 75, {{0, 4}}},
        {"plan", "Project Plan", 54, {{0, 1}, {9, 12}}},
        {"sw", "switch", 36, {{0, 2}}},
        {"pp", "Project Plan", 38, {{0, 1}, {8, 9}}},
        {"ab", "x/A-b", 48, {{2, 3}, {4, 5}}},
        {"n", "my Notes", 23, {{3, 4}}},
        {"CAFÉ", "café.md", 82, {{0, 4}}},
        {"mn", "Meeting Notes", 20, {{0, 1}, {5, 6}}},  // the "n" of "meeting", not of "Notes"
        {"a", "", std::nullopt, {}},                     // a query never matches an empty target
        {"Note", "NOTE", 109, {{0, 4}}},                  // query case never matters
        {"e\u0301", "Caf\u00e9", 10 - 3, {{3, 4}}},      // decomposed query, precomposed lower-case target
        {"\u00e9", "CAFE\u0301", 10 + 8 - 3, {{3, 4}}},  // precomposed query, decomposed upper-case target
        {"ab", "a-x-b", 10 + 15 + 10 + 12 - 3 - 3, {{0, 1}, {4, 5}}},  // three skipped between the matches
        {"abc", "xabcx", 30 + 5 + 10 - 2, {{1, 4}}},   // a run of 3: +5 then +10, nothing for the skipped ends
    };
    for (const auto& e : cases) expectBoth(e);
}

// Taking the leftmost letters can cost a name its rank. For "meet", "Team meeting" uses the "m"
// that ends "Team" and scores 40 + 5 + 10 - 8 - 2 = 45. Starting at the second word would give 40
// + 12 + 30 - 8 = 74 and put it above "notes on meetings" at 69.
TEST(FuzzyMatch, GreedyAlignmentRanksNames) {
    GraphemeKeys keys;
    const std::vector<std::string> snapshot = {"MN", "Meeting Notes", "Team meeting", "m_n", "meeting-2024",
                                               "notes on meetings", "roadmap"};
    std::vector<PreparedName> names;
    for (const auto& n : snapshot) names.emplace_back(n, keys);
    // A result row carries only an index, so names must stay parallel to snapshot for the index to
    // lead back to the text. Names that don't match, such as "roadmap" for both queries, get no
    // row.
    auto ranked = [&](const std::string& query) {
        std::vector<std::string> out;
        for (const auto& row : bestMatches(PreparedQuery(query, keys), names, 20))
            out.push_back(snapshot[row.index] + " " + describe(row.match));
        return out;
    };
    EXPECT_EQ(ranked("meet"), (std::vector<std::string>{"meeting-2024 77; 0..<4", "Meeting Notes 76; 0..<4",
                                                        "notes on meetings 69; 9..<13", "Team meeting 45; 3..<4 6..<9"}));
    EXPECT_EQ(ranked("mn"), (std::vector<std::string>{"MN 48; 0..<2", "m_n 45; 0..<1 2..<3", "meeting-2024 21; 0..<1 5..<6",
                                                      "Meeting Notes 20; 0..<1 5..<6", "notes on meetings 13; 9..<10 14..<15",
                                                      "Team meeting 4; 3..<4 10..<11"}));
}

TEST(FuzzyMatch, BestMatchesKeepSnapshotOrderAmongEqualScores) {
    GraphemeKeys keys;
    std::vector<std::string> snapshot;
    // The padding zero gives all 25 names seven graphemes, so each scores 85 - 3 = 82 for "plan"
    // and only their order in the snapshot can separate them.
    for (int i = 1; i <= 25; ++i) snapshot.push_back((i < 10 ? "plan 0" : "plan ") + std::to_string(i));
    snapshot.insert(snapshot.begin() + 7, "Plan");  // scores higher than every "plan NN"
    std::vector<PreparedName> names;
    for (const auto& n : snapshot) names.emplace_back(n, keys);
    // There are 26 matches for 20 places, so the cut falls among equal scores. "Plan" and "plan
    // 01" to "plan 19" must stay, and the last six must go.
    const auto rows = bestMatches(PreparedQuery("plan", keys), names, 20);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(snapshot[rows[0].index], "Plan");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].match.score, rows[1].match.score);
        // Row 0 is "Plan", taken from index 7. Rows 1 to 7 therefore come from indexes 0 to 6, one
        // behind the row number, while from row 8 on the gap left by "Plan" makes row and index
        // equal.
        EXPECT_EQ(snapshot[rows[i].index], snapshot[i - 1 + (i > 7 ? 1 : 0)]) << i;
    }
    // The edges of the limit: zero gives no rows, a query that matches nothing gives none either,
    // and a limit above the number of names gives just the names there are.
    EXPECT_TRUE(bestMatches(PreparedQuery("plan", keys), names, 0).empty());
    EXPECT_TRUE(bestMatches(PreparedQuery("zzqx", keys), names, 20).empty());
    EXPECT_EQ(bestMatches(PreparedQuery("", keys), names, 100).size(), names.size());  // every name, score 0
}

// Names and queries built from pieces that stress segmentation, case mapping and normalisation.
std::vector<std::string> hardPieces() {
    // Pieces can merge when joined: a lone U+0301 attaches to the letter before it, so "a"
    // followed by it is one grapheme that no single entry holds. Several letters appear both
    // precomposed and decomposed, so that equal text in different bytes meets itself.
    return {
        "a",          "B",          "c",           "Z",        " ",        "/",        ".",        "_",
        "-",          "1",          "\r\n",        "\t",       "é",        "e\u0301",  "É",        "E\u0301",
        "ß",          "ẞ",          "İ",           "i\u0307",  "ı",        "Σ",        "σ",        "ς",
        "ǅ",          "ǆ",          "Ǆ",           "K",        "Å",        "Å",        "ﬁ",        "ŉ",
        "한",         "\u1112\u1161\u11ab",       "😀",        "👩‍👩‍👧",     "🇫🇷",       "\u0301",   "ΐ",
        "Ω",          "ω",          "Ω",           "ǰ",        "J\u030c",  "ä",        "Ä",        "\u00a0",
        "\xff",  // invalid UTF-8 becomes U+FFFD, the same on both sides
    };
}

// Joins 0 to maxPieces pieces, both ends included, so empty names and queries turn up as well. The
// caller's generator has a fixed seed, so a failing text comes back on the next run.
std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces, int maxPieces) {
    std::string s;
    const int n = static_cast<int>(random() % static_cast<unsigned>(maxPieces + 1));
    for (int i = 0; i < n; ++i) s += pieces[random() % pieces.size()];
    return s;
}

// Every scored hit, and no hit where the reference has none, for every pair of names and queries.
void expectPreparedEqualsLiteral(const std::vector<std::string>& names, const std::vector<std::string>& queries) {
    // One table serves all the names and all the queries, so keys made for one text are also at
    // work when the others are compared.
    GraphemeKeys keys;
    std::vector<PreparedName> prepared;
    for (const auto& n : names) prepared.emplace_back(n, keys);
    // Counts the pairs the literal matcher accepts, so that a run in which nothing matched at all
    // fails instead of passing on "no match" alone.
    int matches = 0;
    for (const auto& q : queries) {
        const PreparedQuery query(q, keys);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto want = fuzzyMatch(q, names[i]);
            matches += want.has_value();
            // The fatal check leaves this helper at the first mismatch, which keeps one broken
            // rule from printing thousands of failures.
            ASSERT_EQ(describe(fuzzyMatch(query, prepared[i])), describe(want)) << "'" << q << "' in '" << names[i] << "'";
        }
    }
    EXPECT_GT(matches, 0);
}

TEST(FuzzyMatch, PreparedFormEqualsLiteralOnHardPieces) {
    std::mt19937 random(31);
    const auto pieces = hardPieces();
    // Each piece also stands alone as a name and as a query, so every piece meets every other
    // directly, for example "é" against its decomposed form, before the joined texts add context.
    std::vector<std::string> names = pieces, queries = pieces;
    queries.push_back("");
    for (int i = 0; i < 300; ++i) names.push_back(randomText(random, pieces, 8));
    for (int i = 0; i < 120; ++i) queries.push_back(randomText(random, pieces, 3));
    expectPreparedEqualsLiteral(names, queries);
}

TEST(FuzzyMatch, PreparedFormEqualsLiteralOnNoteNames) {
    // Names as a vault holds them, a quarter with non-ASCII letters, decomposed accents or emoji; queries taken
    // from the names' own letters (so most match) and a few that do not.
    std::mt19937 random(97);
    const std::vector<std::string> words = {"Project", "meeting", "Notes", "plan", "Café", "Cafe\u0301", "Über",
                                            "straße", "ΟΔΟΣ", "日本語", "📓", "2024", "Résumé", "draft", "TODO"};
    // The empty join runs two words together, as in "meetingNotes", where only the capital marks
    // the second word.
    const std::vector<std::string> joins = {" ", "-", "_", ".", "/", ""};
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string n = words[random() % words.size()];
        // Adds none, one or two further words, so a name has one to three.
        for (int k = static_cast<int>(random() % 3); k > 0; --k) n += joins[random() % joins.size()] + words[random() % words.size()];
        names.push_back(n);
    }
    // These bring the accented, Greek, Japanese and emoji queries, because the queries generated
    // below keep ASCII bytes only.
    std::vector<std::string> queries = {"", "p", "pn", "MEET", "cafe\u0301", "café", "ü", "STRASSE", "σς", "日語",
                                        "📓", "2024", "rsm", "zzqx", "tOdO", ". ", "n/p"};
    for (int i = 0; i < 60; ++i) {
        // A subsequence of a name's graphemes, in the case the user might type it.
        const std::string& n = names[random() % names.size()];
        std::string q;
        // Walks bytes, not graphemes, and keeps about a third of the ASCII ones. The test for 0x80
        // stops a multi-byte character from being cut and keeps negative values away from toupper.
        // A decomposed "é" can give its bare "e", so a query need not match the name it came from;
        // what counts is that both matchers agree.
        for (std::size_t k = 0; k < n.size(); ++k)
            if (random() % 3 == 0 && static_cast<unsigned char>(n[k]) < 0x80) q += static_cast<char>(random() % 2 ? std::toupper(n[k]) : n[k]);
        queries.push_back(q);
    }
    expectPreparedEqualsLiteral(names, queries);
}

// With so few pieces many names are equal or score the same, so the order among ties is tested
// heavily. The empty query is the extreme case: every name scores 0 and the first 20 names must
// come back in order.
TEST(FuzzyMatch, BestMatchesEqualAStableSortOfLiteralMatches) {
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {"plan", "Plan", " ", "-", "notes", "é", "E\u0301", "x", "Meet", "2"};
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) names.push_back(randomText(random, pieces, 5));
    GraphemeKeys keys;
    std::vector<PreparedName> prepared;
    for (const auto& n : names) prepared.emplace_back(n, keys);
    for (const std::string q : {"p", "pl", "plan", "e", "é", "nx", "", "zz"}) {
        std::vector<RankedMatch> want;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (auto m = fuzzyMatch(q, names[i])) want.push_back({i, *m});
        // The sort has to be stable, since want is filled in index order and equal scores must
        // keep it.
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.match.score > b.match.score; });
        // The minimum matters when fewer than 20 names match, because a plain resize to 20 would
        // pad the list with default entries.
        want.resize(std::min<std::size_t>(want.size(), 20));
        EXPECT_EQ(bestMatches(PreparedQuery(q, keys), prepared, 20), want) << q;
    }
}

// The order in which the threads enter graphemes into the table changes from run to run, so the
// test compares final answers with the literal matcher's and not the keys themselves.
TEST(FuzzyMatch, NamesPreparedOnSeveralThreadsShareOneKeyTable) {
    std::mt19937 random(11);
    const auto pieces = hardPieces();
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) names.push_back(randomText(random, pieces, 10));
    GraphemeKeys keys;
    // All slots exist before the threads start, so each thread fills its own elements and the
    // vector never reallocates under them. The optional leaves a slot empty until its name is
    // built.
    std::vector<std::optional<PreparedName>> prepared(names.size());
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // Thread t takes every fourth name from t on, thread 1 for example 1, 5, 9, so no two
            // threads write the same slot. t is captured by value because the loop changes it
            // while threads are running.
            for (std::size_t i = t; i < names.size(); i += 4) prepared[i].emplace(names[i], keys);
        });
    // All writes to the slots must be finished before they are read below, and destroying a thread
    // that is still joinable would end the program.
    for (auto& w : workers) w.join();
    for (const auto& q : {std::string("e\u0301"), std::string("😀a"), std::string("ẞ"), std::string("Σ")}) {
        const PreparedQuery query(q, keys);
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(describe(fuzzyMatch(query, *prepared[i])), describe(fuzzyMatch(q, names[i]))) << q << " in " << names[i];
    }
}

}  // namespace
}  // namespace ombrel::match
