/*
 * Builds small keyword groups and semantic hits by hand and checks how they are scored, merged and
 * ordered, with no index or model involved. The two static functions are tested on plain numbers
 * first. The later tests fill a ranking through its two add calls, which can be repeated and
 * mixed, and then read the result from ranked(). Entries that share a vault and a path merge into
 * one hit, so the order of the calls decides which snippet survives, while scores keep the larger
 * value.
 */
#include "core/index/HybridRanking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ombrel {
namespace {

using Hit = HybridRanking::Hit;

// A negative rank stands for a content match, and the further below zero it is, the better. The
// defaults give a group with no filename match and no excerpts.
SearchFileGroup group(std::string path, double rank, bool matchesFilename = false,
                      std::vector<MatchExcerpt> excerpts = {}) {
    SearchFileGroup g;
    g.file.path = std::move(path);
    // Reads the path back from the group because the parameter has been moved from. The name ends
    // at the first dot, so a test path with a second dot would lose more than its extension.
    g.file.filename = g.file.path.substr(0, g.file.path.find('.'));
    g.relevanceRank = rank;
    g.matchesFilename = matchesFilename;
    g.excerpts = std::move(excerpts);
    return g;
}

VaultIndex::SemanticHit semantic(std::string path, float score, std::string chunk = "chunk") {
    VaultIndex::SemanticHit h;
    h.filePath = std::move(path);
    h.filename = h.filePath.substr(0, h.filePath.find('.'));
    h.score = score;
    h.chunkText = std::move(chunk);
    return h;
}

struct ScoreCase {
    float keyword, semantic;
    bool name;
    float expected;
};

TEST(HybridRankingTest, ScoreFollowsTheFormula) {
    // The sum is 0.6 x semantic + 0.4 x keyword + 0.15 for a name match, multiplied by 1.15 only
    // when keyword and semantic are both present. Third row: (0.3 + 0.4 + 0.15) x 1.15 = 0.9775.
    // The first two rows have one kind of evidence each and get no factor.
    const ScoreCase cases[] = {
        {1, 0, true, 0.55f}, {0, 0.8f, false, 0.48f}, {1, 0.5f, true, 0.9775f},
        {0, 0, true, 0.15f}, {0, 0, false, 0.0f},     {0.5f, 0.5f, false, 0.575f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "k=" << c.keyword << " s=" << c.semantic << " name=" << c.name);
        EXPECT_FLOAT_EQ(HybridRanking::hybridScore(c.keyword, c.semantic, c.name), c.expected);
    }
}

TEST(HybridRankingTest, KeywordScoresAreRelativeToTheBestContentMatch) {
    // Each rank is divided by the lowest one, here -4, so -2 gives 0.5 and -1 gives 0.25. Results
    // keep the order of the input.
    const auto scores =
        HybridRanking::keywordScores({group("a.md", SearchFileGroup::kNameOnlyRank, true),
                                      group("b.md", -4.0, true), group("c.md", -2.0), group("d.md", -1.0)});
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_EQ(scores[0], 0.0f);  // name only: no keyword evidence
    EXPECT_EQ(scores[1], 1.0f);  // the best bm25
    EXPECT_EQ(scores[2], 0.5f);
    EXPECT_EQ(scores[3], 0.25f);
}

TEST(HybridRankingTest, KeywordScoresNeverLeaveTheUnitRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With -2 as the best, a rank of 3 would come out as -1.5 and is held at 0; a NaN rank also
    // gives 0 and does not disturb its neighbours.
    const auto scores =
        HybridRanking::keywordScores({group("a.md", -2.0), group("b.md", 3.0), group("c.md", nan)});
    EXPECT_EQ(scores, (std::vector<float>{1.0f, 0.0f, 0.0f}));
    // No negative rank at all: every content match counts as equally good evidence.
    EXPECT_EQ(HybridRanking::keywordScores({group("a.md", 0.0)}), std::vector<float>{1.0f});
    EXPECT_TRUE(HybridRanking::keywordScores({}).empty());
}

TEST(HybridRankingTest, KeywordGroupsKeepTheFirstSnippetAndMergeFlags) {
    HybridRanking ranking;
    ranking.addKeywordGroups("/v", {group("Plan.md", -2.0, false, {{3, "  \tShip it\n"}, {5, "later"}}),
                                    group("Name.md", SearchFileGroup::kNameOnlyRank, true)});
    // The same vault listed twice: the same notes, flags or-ed and scores maximised.
    ranking.addKeywordGroups("/v", {group("Plan.md", -1.0, true, {{9, "other"}}), group("Name.md", -0.5)});
    // Ranks are scaled within each call: in the second listing -1.0 is the best, so Name gets 0.5.
    // Scaled against the -2.0 of the first listing it would get 0.25.
    ASSERT_EQ(ranking.size(), 2u);
    // Plan: 0.4 x 1 + 0.15; Name: its content match of the second listing, 0.4 x 0.5 + 0.15.
    const auto ranked = ranking.ranked();
    const Hit& plan = ranked[0].hit;
    EXPECT_EQ(plan.filePath, "Plan.md");
    EXPECT_FLOAT_EQ(ranked[0].score, 0.55f);
    EXPECT_EQ(plan.snippet, "Ship it");
    EXPECT_EQ(plan.lineNumber, 3);
    EXPECT_EQ(plan.bm25Score, 1.0f);
    EXPECT_TRUE(plan.matchesFilename);
    const Hit& name = ranked[1].hit;
    EXPECT_FLOAT_EQ(ranked[1].score, 0.35f);
    // With no excerpt in either listing, the snippet falls back to the file name and there is no
    // line number.
    EXPECT_EQ(name.snippet, "Name");
    EXPECT_EQ(name.lineNumber, std::nullopt);
    EXPECT_EQ(name.bm25Score, 0.5f);
}

// A question whose small words occur in unrelated file names: the notes that answer it, by content or by
// meaning, come before the notes found by name alone, which still come before notes with no evidence.
TEST(HybridRankingTest, NotesFoundByNameAloneRankBelowContentAndMeaningMatches) {
    HybridRanking ranking;
    ranking.addKeywordGroups("/v", {group("Do list.md", SearchFileGroup::kNameOnlyRank, true),
                                    group("Key rotation.md", -3.0, false, {{4, "Rotate the key monthly"}}),
                                    group("Weak.md", -0.3, false, {{1, "key"}}),
                                    group("Is it.md", SearchFileGroup::kNameOnlyRank, true)});
    ranking.addSemanticHits("/v", {semantic("Secrets.md", 0.4f), semantic("Unrelated.md", 0.0f)});
    std::vector<std::string> order;
    for (const auto& r : ranking.ranked()) order.push_back(r.hit.filePath);
    // Key rotation 0.4; Secrets 0.24; Do list and Is it 0.15 (by path); Weak 0.04; Unrelated 0.
    EXPECT_EQ(order, (std::vector<std::string>{"Key rotation.md", "Secrets.md", "Do list.md", "Is it.md", "Weak.md",
                                               "Unrelated.md"}));
}

TEST(HybridRankingTest, SemanticHitsAddNotesOrRaiseTheirScore) {
    HybridRanking ranking;
    ranking.addKeywordGroups("/v", {group("Plan.md", -2.0, false, {{2, "keyword line"}})});
    ranking.addSemanticHits("/v",
                            {semantic("Plan.md", 0.5f, "plan chunk"), semantic("Idea.md", 0.8f, "first"),
                             semantic("Idea.md", 0.9f, "second"), semantic("Plan.md", 0.3f)});
    const auto ranked = ranking.ranked();
    ASSERT_EQ(ranked.size(), 2u);
    // Plan: (0.3 + 0.4) x 1.15 = 0.805; Idea: 0.6 x 0.9 = 0.54.
    EXPECT_EQ(ranked[0].hit.filePath, "Plan.md");
    EXPECT_EQ(ranked[0].hit.snippet, "keyword line");
    EXPECT_EQ(ranked[0].hit.lineNumber, 2);
    // The later 0.3 hit for the same note does not lower the 0.5 already held.
    EXPECT_EQ(ranked[0].hit.semanticScore, 0.5f);
    EXPECT_FLOAT_EQ(ranked[0].score, 0.805f);
    EXPECT_EQ(ranked[1].hit.filePath, "Idea.md");
    // The score rises to 0.9 with the second hit, but the snippet stays that of the first.
    EXPECT_EQ(ranked[1].hit.snippet, "first");
    EXPECT_EQ(ranked[1].hit.lineNumber, std::nullopt);
    EXPECT_EQ(ranked[1].hit.semanticScore, 0.9f);
    EXPECT_FALSE(ranked[1].hit.matchesFilename);
}

TEST(HybridRankingTest, EqualScoresAreOrderedByDisplayPathAndNaNComesLast) {
    HybridRanking ranking;
    // Added first yet expected after both /v1 notes of equal score, so insertion order cannot pass
    // for the tie-break.
    ranking.addSemanticHits("/v2", {semantic("a.md", 0.5f)});
    ranking.addSemanticHits(
        "/v1", {semantic("z.md", 0.5f), semantic("b.md", std::nanf("")), semantic("a.md", 0.5f)});
    ranking.addSemanticHits("/v1", {semantic("c.md", 0.9f)});
    std::vector<std::string> order;
    for (const auto& r : ranking.ranked()) order.push_back(r.hit.vaultPath + "/" + r.hit.filePath);
    EXPECT_EQ(order, (std::vector<std::string>{"/v1/c.md", "/v1/a.md", "/v1/z.md", "/v2/a.md", "/v1/b.md"}));
}

// The vault is part of a note's identity, so equal relative paths do not merge.
TEST(HybridRankingTest, SamePathInTwoVaultsStaysSeparate) {
    HybridRanking ranking;
    ranking.addKeywordGroups("/v1", {group("n.md", -1.0)});
    ranking.addKeywordGroups("/v2", {group("n.md", -1.0)});
    EXPECT_EQ(ranking.size(), 2u);
}

}  // namespace
}  // namespace ombrel
