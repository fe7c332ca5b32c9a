// The read-only steps of the search, backlink and tag tools over real indexes of real vault folders.
#include "core/tools/NoteLookups.h"

#include <gtest/gtest.h>

#include "tests/core/index/IndexedVault.h"

namespace ombrel::tools {
namespace {

using test::IndexedVault;

// Chunk rows for a note, as the embedding pass writes them.
void storeVectors(IndexedVault& v, const std::string& path, const std::vector<EncodedChunk>& chunks) {
    const auto file = v.index.fileAtPath(path);
    ASSERT_TRUE(file) << path;
    v.index.write([&](VaultStores& s) {
        s.vectors().writeEmbeddings({file->id, file->path, file->filename, file->contentHash}, chunks);
    });
}

TEST(NoteLookups, ResolveNoteTargetTriesThePathTheLinkAndTheLinkWithoutMd) {
    IndexedVault v;
    v.vault.write("Projects/Plan.md", "# Plan\n");
    v.vault.write("Plan notes.md", "about the plan\n");
    v.pass();
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Projects/Plan.md", "Projects/Plan.md"},  // the exact path
        {"Plan", "Projects/Plan.md"},              // a link
        {"projects/plan.md", "Projects/Plan.md"},  // a link with a path, as links compare
        {"Plan.md", "Projects/Plan.md"},           // the link without ".md"
        {"Plan.MD", std::nullopt},                 // the ending is compared case-sensitively
        {"Plan notes", "Plan notes.md"},
        {"Nothing", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto found = resolveNoteTarget(v.index, text);
        EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, expected) << text;
    }
}

TEST(NoteLookups, TagCountsAddUpOverVaultsAndSkipAVaultThatCannotBeRead) {
    IndexedVault a, b, broken;
    a.vault.write("one.md", "#journal #idea\n");
    a.vault.write("two.md", "#journal\n");
    b.vault.write("three.md", "#journal #zeta\n");
    broken.vault.write("four.md", "#journal #lost\n");
    for (auto* v : {&a, &b, &broken}) v->pass();
    broken.database().write([](db::Connection& c) { c.execute("DROP TABLE tags"); });

    const VaultIndex* vaults[] = {&a.index, &broken.index, &b.index};
    const std::vector<TagCount> expected = {{"idea", 1}, {"journal", 3}, {"zeta", 1}};
    EXPECT_EQ(summedTagCounts(vaults), expected);
    EXPECT_TRUE(summedTagCounts({}).empty());
    // The order both programs break ties by: code points of the canonical form.
    EXPECT_LT(tagSortKey("Zeta"), tagSortKey("idea"));
    EXPECT_EQ(tagSortKey("cafe\xCC\x81"), tagSortKey("caf\xC3\xA9"));
}

TEST(NoteLookups, GatherHitsMergesEveryVaultsKeywordAndSemanticHitsPerNote) {
    IndexedVault a, b;
    a.vault.write("Reactor.md", "thorium reactor notes\n");
    a.vault.write("Fuel.md", "pellets and cladding\n");
    b.vault.write("Reactor.md", "another thorium story\n");
    a.pass();
    b.pass();
    const EmbeddingSupport::Vector query = {1, 0, 0, 0};
    storeVectors(a, "Reactor.md", {{1, "thorium reactor notes", {0.6f, 0.8f, 0, 0}}});
    storeVectors(a, "Fuel.md", {{1, "pellets\nand cladding", {1, 0, 0, 0}}});
    const VaultIndex* vaults[] = {&a.index, &b.index};

    const auto keywordOnly = gatherHits(vaults, "thorium", std::nullopt).ranked();
    ASSERT_EQ(keywordOnly.size(), 2u);  // one note per vault, each under its own root
    EXPECT_EQ(keywordOnly[0].hit.vaultPath + "/" + keywordOnly[0].hit.filePath,
              std::min(a.index.rootURL(), b.index.rootURL()) + "/Reactor.md");
    for (const auto& ranked : keywordOnly) EXPECT_EQ(ranked.hit.semanticScore, 0.0f);

    const auto hybrid = gatherHits(vaults, "thorium", query).ranked();
    ASSERT_EQ(hybrid.size(), 3u);
    const auto find = [&](const std::string& root, const std::string& path) {
        for (const auto& r : hybrid)
            if (r.hit.vaultPath == root && r.hit.filePath == path) return r.hit;
        ADD_FAILURE() << root << "/" << path;
        return HybridRanking::Hit{};
    };
    // Found both ways: the keyword snippet stays and the semantic score joins it.
    const auto both = find(a.index.rootURL(), "Reactor.md");
    EXPECT_EQ(both.snippet, "thorium reactor notes");
    EXPECT_FLOAT_EQ(both.semanticScore, 0.6f);
    EXPECT_GT(both.bm25Score, 0.0f);
    // Found by meaning only: the chunk's text as it is.
    const auto meaning = find(a.index.rootURL(), "Fuel.md");
    EXPECT_EQ(meaning.snippet, "pellets\nand cladding");
    EXPECT_EQ(meaning.bm25Score, 0.0f);
    EXPECT_EQ(find(b.index.rootURL(), "Reactor.md").semanticScore, 0.0f);
}

}  // namespace
}  // namespace ombrel::tools
