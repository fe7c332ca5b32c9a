// Chunking, normalisation and blob decoding of note text for the embedding pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
#include "tests/support/FetchedPackages.h"

namespace ombrel {
namespace {

using Chunks = std::vector<std::string>;

TEST(EmbeddingSupport, ChunksDropFrontMatterAndSplitAtBlankLines) {
    struct Case {
        const char* note;
        std::string text;
        Chunks expected;
    };
    const std::vector<Case> cases{
        {"closed front matter", "---\ntitle: A\n---\nFirst para.\n\nSecond para.", {"First para.", "Second para."}},
        {"unclosed front matter stays", "---\ntitle: A\nbody", {"---\ntitle: A\nbody"}},
        {"a later rule closes it", "---\ntitle: A\n---rule rest\n\nNext", {"rule rest", "Next"}},
        {"CRLF opening is no front matter", "---\r\ntitle: A\r\n---\r\nBody", {"---\r\ntitle: A\r\n---\r\nBody"}},
        {"CRLF paragraphs are not split", "one\r\n\r\ntwo", {"one\r\n\r\ntwo"}},
        {"three line feeds", "one\n\n\ntwo", {"one", "two"}},
        {"pieces trimmed, empty dropped", "  a \n\n \t \n\n\u3000b\u2028", {"a", "b"}},
        {"empty note", "", {}},
        {"only front matter", "---\nk: v\n---\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(EmbeddingSupport::chunks(c.text), c.expected) << c.note;
}

TEST(EmbeddingSupport, ChunksAreCutTo512UserPerceivedCharacters) {
    const std::string cluster = "e\u0301";  // one character, two code points
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    EXPECT_EQ(EmbeddingSupport::chunks(repeat(cluster, 513)), Chunks{repeat(cluster, 512)});
    EXPECT_EQ(EmbeddingSupport::chunks(repeat("x", 512)), Chunks{repeat("x", 512)});
    EXPECT_EQ(EmbeddingSupport::chunks(repeat("🙂", 600) + "\n\nshort"), (Chunks{repeat("🙂", 512), "short"}));
}

TEST(EmbeddingSupport, NormalizedGivesUnitLengthOrLeavesZeroAlone) {
    EXPECT_EQ(EmbeddingSupport::normalized({3, 4}), (EmbeddingSupport::Vector{0.6f, 0.8f}));
    EXPECT_EQ(EmbeddingSupport::normalized({0, 0, 0}), (EmbeddingSupport::Vector{0, 0, 0}));
    EXPECT_TRUE(EmbeddingSupport::normalized({}).empty());
}

TEST(EmbeddingSupport, FloatsDecodeWholeGroupsOfFourBytes) {
    const EmbeddingSupport::Vector v{1.5f, -2.25f};
    auto blob = EmbeddingSupport::bytes(v);
    ASSERT_EQ(blob.size(), 8u);
    EXPECT_EQ(EmbeddingSupport::floats(blob), v);
    EXPECT_EQ(EmbeddingSupport::floats(blob.first(6)), EmbeddingSupport::Vector{1.5f});
    EXPECT_TRUE(EmbeddingSupport::floats(blob.first(3)).empty());
    const unsigned char littleEndianOne[] = {0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(EmbeddingSupport::floats(std::as_bytes(std::span(littleEndianOne))), EmbeddingSupport::Vector{1.0f});
}

TEST(EmbeddingSupport, ScoreIsTheInOrderFloatSumOverTheCommonLength) {
    EXPECT_EQ(EmbeddingSupport::score(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5}), 14.0f);
    EXPECT_EQ(EmbeddingSupport::score(std::vector<float>{1}, std::vector<float>{}), 0.0f);
    // In order: (1e8 + 1) - 1e8 loses the 1 in float; a reordered sum would keep it.
    EXPECT_EQ(EmbeddingSupport::score(std::vector<float>{1e8f, 1, -1e8f}, std::vector<float>{1, 1, 1}), 0.0f);
}

TEST(EmbeddingSupport, EmbedWithoutAModelOrTextGivesNothing) {
    EXPECT_FALSE(EmbeddingSupport::embed(nullptr, "text"));
    if (auto* model = EmbeddingSupport::sharedModel()) {
        EXPECT_FALSE(EmbeddingSupport::embed(model, " \n\t "));
        auto v = EmbeddingSupport::embed(model, "  Hello there \n");
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, *EmbeddingSupport::embed(model, "Hello there"));
    }
}

// The process exits while a thread of its own still embeds (the app waits for its threads first; this is what is
// left between the destructors of statics and the end). The thread runs on until this, registered before the
// encoder was loaded and so run after the destructors of the statics made since, lets it embed twice more and joins it.
std::atomic<int> embedsDuringExit{0};
std::atomic<bool> stopEmbeddingAtExit{false};
std::thread* embeddingAtExit = nullptr;

void letTheThreadEmbedThenJoinIt() {
    if (!embeddingAtExit) return;
    const int before = embedsDuringExit;
    for (int i = 0; i < 1000 && embedsDuringExit < before + 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopEmbeddingAtExit = true;
    embeddingAtExit->join();
}

TEST(EmbeddingSupportDeathTest, AThreadStillEmbeddingWhileTheProcessExitsFindsTheEncoder) {
    OMBREL_SKIP_UNLESS_FETCHED(embedding::SentenceEncoder::defaultDirectory().has_value(), "the embedding model");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
#if defined(__GLIBC__)
            // Blocks of a megabyte or more in mappings of their own, as the app has them: a freed encoder's
            // weights are then gone from the address space, and a use of them faults.
            mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
            std::atexit(letTheThreadEmbedThenJoinIt);
            embeddingAtExit = new std::thread([] {
                while (!stopEmbeddingAtExit) {
                    if (!EmbeddingSupport::embed("Brake pads are worn, and the car needs a service soon.")) {
                        std::abort();
                    }
                    ++embedsDuringExit;
                }
            });
            while (embedsDuringExit == 0) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ombrel
