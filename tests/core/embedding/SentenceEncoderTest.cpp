// The encoder against golden token ids and vectors written by the model's own JavaScript library
// (tools/embedding-reference), and on paraphrases it must recognise.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/embedding/SentenceEncoder.h"
#include "tests/core/embedding/Paraphrases.h"
#include "tests/support/FetchedPackages.h"
#include "tests/support/TempDir.h"

namespace ombrel::embedding {
namespace {

// One encoder for the whole program: loading takes a few hundred milliseconds.
const SentenceEncoder* encoder() {
    // The static is set once, even when several threads call at the same time. A null result is
    // kept as well, so a missing model folder is looked up only once.
    static const std::unique_ptr<SentenceEncoder> loaded = []() -> std::unique_ptr<SentenceEncoder> {
        auto dir = SentenceEncoder::defaultDirectory();
        return dir ? std::make_unique<SentenceEncoder>(*dir) : nullptr;
    }();
    return loaded.get();
}

#define REQUIRE_MODEL() OMBREL_SKIP_UNLESS_FETCHED(encoder(), "the embedding model")

// Sums in double and divides by both lengths, so only direction counts. The loop stops at the
// shorter vector, so a caller that cares about the sizes must compare them itself. An empty or
// all-zero vector gives 0/0, which is NaN, and NaN fails every EXPECT_GE.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += double(a[i]) * b[i];
        na += double(a[i]) * a[i];
        nb += double(b[i]) * b[i];
    }
    return dot / std::sqrt(na * nb);
}

nlohmann::json golden() {
    // A missing fixture leaves the stream failed, and parse then throws, so the test cannot pass
    // without its cases.
    std::ifstream in(OMBREL_SOURCE_DIR "/tests/fixtures/embedding/golden.json");
    return nlohmann::json::parse(in);
}

TEST(SentenceEncoder, MatchesTheReferenceTokenIdsAndVectors) {
    REQUIRE_MODEL();
    auto cases = golden()["cases"];
    // Without a lower bound a fixture with an empty list would pass, as the loop would check
    // nothing.
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        const auto text = c["text"].get<std::string>();
        SCOPED_TRACE(text);
        const auto ids = c["ids"].get<std::vector<std::int32_t>>();
        EXPECT_EQ(encoder()->tokenizer().encode(text), ids);
        const auto expected = c["vector"].get<std::vector<float>>();
        // Encodes the golden ids rather than the tokenizer's own, so a tokenizer mismatch does not
        // show up as a vector mismatch too.
        const auto vector = encoder()->encode(ids);
        ASSERT_EQ(vector.size(), expected.size());
        EXPECT_GE(cosine(vector, expected), 0.99999);
    }
}

TEST(SentenceEncoder, GivesUnitVectorsAndTreatsWhiteSpaceRunsAsOneSpace) {
    REQUIRE_MODEL();
    auto v = encoder()->embed("Tabs\tand\n\nnew  lines");
    ASSERT_EQ(v.size(), std::size_t(SentenceEncoder::kDimension));
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    // This is the squared length, which is 1 exactly when the length is 1, so no square root is
    // needed.
    EXPECT_NEAR(norm, 1.0, 1e-5);
    EXPECT_EQ(v, encoder()->embed("Tabs and new lines"));
    // The tab, no-break space and space become one space, and so do the two newlines. The space at
    // the end stays: runs are collapsed, not trimmed.
    EXPECT_EQ(SentenceEncoder::collapseWhiteSpace("a\t\u00a0 b\n\nc "), "a b c ");
    EXPECT_TRUE(encoder()->embed("").empty());
}

TEST(SentenceEncoder, BatchesGiveTheVectorsOfSingleTexts) {
    REQUIRE_MODEL();
    std::vector<std::string> texts{"short", "a somewhat longer sentence about gardening in the spring",
                                   std::string(2000, 'x'), "Recipe for sourdough loaf"};
    auto batch = encoder()->embed(texts);
    ASSERT_EQ(batch.size(), texts.size());
    // Result i must belong to text i, whatever the lengths of its neighbours. The threshold leaves
    // room for rounding, which exact equality would not.
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_GE(cosine(batch[i], encoder()->embed(texts[i])), 0.999999);
}

TEST(SentenceEncoder, ThreadsSharingOneEncoderGetTheSameVectors) {
    REQUIRE_MODEL();
    const std::string text = "Mechanic said the brake pads are worn and need replacing before winter.";
    const auto expected = encoder()->embed(text);
    // Sized before any thread starts: each thread writes through a reference to its own element,
    // so no lock is needed, but the vector must not grow until all are joined.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &text] {
            for (int i = 0; i < 5; ++i) r = encoder()->embed(text);
        });
    for (auto& t : threads) t.join();
    // Each thread overwrites its result five times, so the last of its five vectors is the one
    // compared, and it must match bit for bit.
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(SentenceEncoder, RanksEachParaphraseFirstForItsPartner) {
    REQUIRE_MODEL();
    const auto& pairs = test::kParaphrases;
    std::vector<std::vector<float>> partners;
    for (const auto& [query, partner] : pairs) partners.push_back(encoder()->embed(partner));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].first);
        auto q = encoder()->embed(pairs[i].first);
        std::size_t best = 0;
        // Starts from partner 0 and moves only on a strictly greater cosine, so a tie keeps the
        // earlier partner.
        for (std::size_t j = 1; j < partners.size(); ++j)
            if (cosine(q, partners[j]) > cosine(q, partners[best])) best = j;
        EXPECT_EQ(best, i);
    }
}

TEST(SentenceEncoder, RejectsAFolderWithoutTheModel) {
    EXPECT_THROW(SentenceEncoder("/nonexistent/model"), std::runtime_error);
}

// The model's weights cut into shards anew: where each shard starts on a page (as the model's own do) they are
// mapped from the files, elsewhere read; either way a text gets the vector of the model as it comes, and a shard
// shorter than the manifest says is refused.
TEST(SentenceEncoder, WeightsCutIntoOtherShardsGiveTheSameVectorsAndShortOnesAreRefused) {
    REQUIRE_MODEL();
    const std::string from = *SentenceEncoder::defaultDirectory();
    nlohmann::json model = nlohmann::json::parse(test::readAll(from + "/model.json"));
    std::string weights;
    for (const auto& shard : model["weightsManifest"][0]["paths"]) weights += test::readAll(from + "/" + shard.get<std::string>());
    // Integer division rounds a third of the weights down to a whole number of pages: 100000 bytes
    // give 33333, then 8 pages, then a cut of 32768.
    const std::size_t page = 4096, cut = weights.size() / 3 / page * page;
    // With sizes cut + 4 and cut - 4 the second shard starts 4 bytes into a page, while the third
    // starts at 2 * cut, on a page boundary again.
    struct Case {
        const char* layout;
        std::vector<std::size_t> sizes;  // of the shards but the last, which takes the rest
        std::size_t shortBy;             // bytes left out of the last shard
    } cases[] = {
        {"whole pages", {cut, cut}, 0},
        {"a shard starting within a page", {cut + 4, cut - 4}, 0},
        {"whole pages, the last shard short", {cut, cut}, 4},
        {"within a page, the last shard short", {cut + 4, cut - 4}, 4},
    };
    const std::string text = "The quick brown fox jumps over the lazy dog.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        test::TempDir copy;
        copy.write("vocab.json", test::readAll(from + "/vocab.json"));
        nlohmann::json paths = nlohmann::json::array();
        std::size_t at = 0;
        // Runs once more than there are listed sizes; the extra turn writes the last shard with
        // what is left, less shortBy.
        for (std::size_t i = 0; i <= c.sizes.size(); ++i) {
            const std::size_t size = i < c.sizes.size() ? c.sizes[i] : weights.size() - at - c.shortBy;
            const std::string name = "shard" + std::to_string(i);
            copy.write(name, weights.substr(at, size));
            paths.push_back(name);
            at += size;
        }
        // Only the paths change. The rest of the manifest still describes the full weights, which
        // is what makes a last shard 4 bytes short detectable.
        model["weightsManifest"][0]["paths"] = paths;
        copy.write("model.json", model.dump());
        if (c.shortBy > 0) {
            EXPECT_THROW(SentenceEncoder{copy.path()}, std::runtime_error);
        } else {
            EXPECT_EQ(SentenceEncoder(copy.path()).embed(text), encoder()->embed(text));
        }
    }
}

}  // namespace
}  // namespace ombrel::embedding
