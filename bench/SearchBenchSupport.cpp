/*
 * Picks the words that serve as queries from an index's full-text vocabulary, and fills the same
 * index with made-up vectors so that a search has rows to score. Both work through the index's
 * database and keep no state between calls. The vectors are written in batches, and a rerun
 * derives the same numbers from the same ids.
 */
#include "bench/SearchBenchSupport.h"

#include <algorithm>
#include <random>

#include "core/db/Pool.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/VaultIndex.h"
#include "core/sys/AtomicFile.h"

namespace ombrel::bench {

using db::Connection;
using db::Row;

std::vector<std::string> searchQueries(const ombrel::VaultIndex& index) {
    std::vector<std::string> rare, common;
    ombrel::db::Pool(index.databaseFile()).read([&](Connection& c) {
        // In the temp schema, fts5vocab must be told which database holds the table; 'row' gives
        // one row per term.
        c.execute(
            "CREATE VIRTUAL TABLE IF NOT EXISTS temp.bench_vocabulary USING fts5vocab(main, files_fts, "
            "'row')");
        // The sort by term matters: spread picks by position, so sorted lists give words from
        // across the alphabet.
        c.forEach(
            "SELECT term, doc FROM temp.bench_vocabulary WHERE length(term) >= 5 AND term GLOB '[a-z]*' "
            "ORDER BY term",
            {}, [&](const Row& r) { (r.integer(1) <= 20 ? rare : common).push_back(r.text(0)); });
    });
    std::vector<std::string> out;
    const auto spread = [&](const std::vector<std::string>& words, std::size_t count) {
        // With 90 words and a count of 30 this takes positions 0, 3, 6 and so on; with fewer words
        // than the count, some repeat.
        for (std::size_t i = 0; i < count && !words.empty(); ++i)
            out.push_back(words[i * words.size() / count]);
    };
    spread(rare, 30);
    spread(common, 20);
    return out;
}

void writePseudoRandomVectors(const ombrel::VaultIndex& index) {
    using ombrel::VaultIndex;
    using ombrel::embedding::SentenceEncoder;
    index.write([](ombrel::VaultStores& s) {
        s.vectors().adoptModel({SentenceEncoder::kIdentity, SentenceEncoder::kDimension});
    });
    auto listed = index.read([](const ombrel::VaultStores& s) { return s.vectors().filesNeedingEmbeddings(); });
    constexpr std::size_t kFilesPerTransaction = 1000;
    for (std::size_t begin = 0; begin < listed.size(); begin += kFilesPerTransaction) {
        std::vector<std::vector<VaultIndex::Encoded>> chunks;
        const std::size_t end = std::min(listed.size(), begin + kFilesPerTransaction);
        for (std::size_t i = begin; i < end; ++i) {
            const auto& file = listed[i];
            // The filename is entry 0, so the text chunks count from 1.
            std::vector<std::string> entries{file.filename};
            for (auto& chunk :
                 ombrel::EmbeddingSupport::chunks(ombrel::sys::readFile(index.rootURL() + "/" + file.path)))
                entries.push_back(std::move(chunk));
            auto& encoded = chunks.emplace_back();
            for (std::size_t e = 0; e < entries.size(); ++e) {
                // Generator and distribution start afresh for each entry, so a vector depends on
                // its seed alone: note 7, entry 2 gives 7002.
                std::mt19937 random(
                    static_cast<std::uint32_t>(file.id * 1000 + static_cast<std::int64_t>(e)));
                std::normal_distribution<float> normal;
                ombrel::EmbeddingSupport::Vector v(SentenceEncoder::kDimension);
                for (float& x : v) x = normal(random);
                encoded.push_back(
                    {static_cast<std::int64_t>(e), entries[e], ombrel::EmbeddingSupport::normalized(v)});
            }
        }
        // Files are read and vectors built before this write begins; chunks restarts with each
        // batch, hence i - begin.
        index.write([&](ombrel::VaultStores& s) {
            for (std::size_t i = begin; i < end; ++i) s.vectors().writeEmbeddings(listed[i], chunks[i - begin]);
        });
    }
}

}  // namespace ombrel::bench
