// embedding-bench [--work DIR] [--chunks N] [--rows N] [--queries N]
// 1. Encoder throughput on 512-character prose chunks: one core against the floor set by the model's own
//    matrix products for the same token counts, every core, and the embedding pass over an indexed vault.
// 2. Semantic search over N stored 512-d chunks (default 1,000,000): median query time for the top 30,
//    memory of the cached vectors, and the speed-up over scoring every stored row from the database.
// 3. Debian's rust-web-src with embeddings (the vault DIR/rust-web-src, fetched into DIR when missing; indexed and
//    embedded once into DIR/embedding-bench-index, later runs reuse it): the index's size per MB of notes (goal at
//    most 12x), and the time to load its vectors into the search cache beside the time to read the same bytes
//    from a file (the floor). The same figures for a copy with 4 KB pages, as every index was made before, in the
//    same run, and the load from the codes a warm-up saves beside the index, as a fresh ParvaneMCP loads them.
// A count of 0 leaves its part out; DIR is the indexing bench's work folder unless told.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/index/SemanticSearch.h"
#include "core/index/VectorCodeFile.h"
#include "core/index/VaultIndex.h"

namespace {

using ombrel::VaultIndex;
using ombrel::embedding::SentenceEncoder;
using namespace ombrel::bench;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

std::vector<std::string> proseChunks(std::size_t count) {
    static const char* const words[] = {
        "the", "garden", "needs", "water", "every", "morning", "before", "work", "and", "after", "dinner", "we",
        "planned", "a", "trip", "to", "the", "mountains", "with", "friends", "budget", "for", "next", "quarter",
        "includes", "travel", "research", "notes", "on", "history", "of", "music", "library", "design", "review",
        "meeting", "agenda", "covers", "project", "risks", "deadlines", "people", "should", "bring", "their",
        "questions", "answers", "draft", "summary", "sourdough", "bread", "recipe", "uses", "flour", "salt",
        "yeast", "brake", "pads", "car", "service", "battery", "laptop", "charging", "sleep", "better", "evening"};
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string s;
        int sentence = 0;
        while (s.size() < 512) {
            std::string w = words[pick(rng)];
            if (sentence == 0) w[0] = char(std::toupper(w[0]));
            s += w;
            s += ++sentence > 6 + int(pick(rng) % 8) ? (sentence = 0, ". ") : " ";
        }
        out.push_back(s.substr(0, 512));
    }
    return out;
}

void encoderThroughput(std::size_t count) {
    auto dir = SentenceEncoder::defaultDirectory();
    if (!dir) {
        std::printf("encoder: model files absent, skipped\n");
        return;
    }
    SentenceEncoder encoder(*dir);
    auto chunks = proseChunks(count);
    std::vector<std::size_t> tokens;
    for (const auto& c : chunks) tokens.push_back(encoder.tokenizer().encode(c).size());
    double meanTokens = 0;
    for (auto t : tokens) meanTokens += double(std::min(t, SentenceEncoder::kMaxTokens));
    meanTokens /= double(count);
    encoder.embed(chunks.front());  // warm the thread's buffers

    auto start = Clock::now();
    double flops = 0;
    for (auto t : tokens) {
        encoder.runMatrixProductsOnly(t);
        flops += SentenceEncoder::matrixProductFlops(t);
    }
    const double floorRate = double(count) / secondsSince(start);
    const double gflops = flops * floorRate / double(count) / 1e9;

    start = Clock::now();
    for (const auto& c : chunks) encoder.embed(c);
    const double oneCore = double(count) / secondsSince(start);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    start = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < cores; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = t; i < chunks.size(); i += cores) encoder.embed(chunks[i]);
            });
    }
    const double allCores = double(count) / secondsSince(start);

    std::printf("encoder: %zu chunks of 512 characters, mean %.1f tokens after the clip\n", count, meanTokens);
    std::printf("  matrix-product floor, 1 core: %.1f chunks/s (%.1f GFLOP/s)\n", floorRate, gflops);
    std::printf("  full encoder, 1 core:         %.1f chunks/s = %.0f%% of the floor (target >= 70%%)\n", oneCore,
                100 * oneCore / floorRate);
    std::printf("  full encoder, %u threads:     %.1f chunks/s = %.1f per core = %.0f%% of the floor\n", cores,
                allCores, allCores / cores, 100 * allCores / cores / floorRate);
}

void passThroughput(std::size_t notes) {
    if (!ombrel::EmbeddingSupport::sharedModel()) return;
    auto root = std::filesystem::temp_directory_path() / ("embedding-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "vault");
    auto chunks = proseChunks(notes * 4);
    for (std::size_t n = 0; n < notes; ++n) {
        std::ofstream out(root / "vault" / ("note" + std::to_string(n) + ".md"));
        for (int p = 0; p < 4; ++p) out << chunks[n * 4 + std::size_t(p)] << "\n\n";
    }
    {
        VaultIndex index((root / "vault").string(), (root / "index").string());
        index.indexAllFiles(false);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        auto start = Clock::now();
        auto written = index.embedMissing();
        double wall = secondsSince(start);
        getrusage(RUSAGE_SELF, &after);
        auto cpu = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        const double entries = double(notes) * 5;  // file name + 4 paragraphs
        std::printf("embedding pass: %lld notes, %.0f entries in %.2f s = %.1f entries/s, %.1f cores busy of %u\n",
                    static_cast<long long>(written), entries, wall, entries / wall, (cpu(after) - cpu(before)) / wall,
                    std::thread::hardware_concurrency());
    }
    std::filesystem::remove_all(root);
}

std::vector<float> unit(std::vector<float> v) {
    double n = 0;
    for (float x : v) n += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(n));
    return v;
}

void searchSpeed(std::size_t rows, std::size_t queries) {
    const std::size_t dim = SentenceEncoder::kDimension;
    auto root = std::filesystem::temp_directory_path() / ("semantic-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "vault");
    // Clustered vectors, like notes on a few hundred topics: many near-ties among the best hits.
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss;
    std::vector<std::vector<float>> centres(500);
    for (auto& c : centres) {
        c.resize(dim);
        for (float& x : c) x = gauss(rng);
    }
    auto near = [&](const std::vector<float>& centre, float spread) {
        std::vector<float> v(dim);
        for (std::size_t i = 0; i < dim; ++i) v[i] = centre[i] + spread * gauss(rng);
        return unit(v);
    };
    {
        VaultIndex index((root / "vault").string(), (root / "index").string());
        auto start = Clock::now();
        // Rows no pass would write (files without notes on disk) go in through a pool of the bench's own.
        ombrel::db::Pool(index.databaseFile()).write([&](ombrel::db::Connection& c) {
            c.execute("INSERT INTO embedding_meta (key, value) VALUES ('model', ?), ('dimension', '512')",
                      {SentenceEncoder::kIdentity});
            const std::size_t files = std::max<std::size_t>(1, rows / 10);
            for (std::size_t f = 0; f < files; ++f)
                c.execute("INSERT INTO files (id, path, filename, content_hash, modified_at, indexed_at) VALUES (?, ?, ?, 'h', 0, 0)",
                          {static_cast<long long>(f + 1), "n" + std::to_string(f) + ".md", "n" + std::to_string(f)});
            for (std::size_t r = 0; r < rows; ++r) {
                auto v = near(centres[r % centres.size()], 1.5f);
                c.execute(
                    "INSERT INTO chunk_embeddings (file_id, chunk_index, chunk_text, vector, content_hash, created_at) "
                    "VALUES (?, ?, 'chunk text', ?, 'h', 0)",
                    {static_cast<long long>(r % files + 1), static_cast<long long>(r / files),
                     ombrel::db::Blob{ombrel::EmbeddingSupport::bytes(v)}});
            }
        });
        std::printf("semantic search: %zu stored %zu-d chunks written in %.1f s\n", rows, dim, secondsSince(start));

        const long rssBefore = residentKilobytes();
        auto query = near(centres[0], 1.5f);
        start = Clock::now();
        index.semanticSearch(query, 30);
        const double load = secondsSince(start);
        const long rssAfter = residentKilobytes();

        std::vector<double> times;
        for (std::size_t q = 0; q < queries; ++q) {
            query = near(centres[q * 7 % centres.size()], 1.5f);
            start = Clock::now();
            auto hits = index.semanticSearch(query, 30);
            times.push_back(secondsSince(start));
            if (hits.size() != std::min<std::size_t>(30, rows)) std::printf("  unexpected hit count %zu\n", hits.size());
        }
        std::vector<double> scanTimes;
        for (int q = 0; q < 3; ++q) {
            query = near(centres[std::size_t(q) * 11 % centres.size()], 1.5f);
            start = Clock::now();
            std::vector<VaultIndex::SemanticHit> all;
            index.read([&](const ombrel::VaultStores& s) { s.vectors().scoreAllChunks(query, all); });
            std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.score > b.score; });
            scanTimes.push_back(secondsSince(start));
        }
        const double ms = median(times) * 1000;
        std::printf("  first search (loads the cache): %.2f s; cached vectors take %.0f MB of memory (target <= 600)\n",
                    load, double(rssAfter - rssBefore) / 1024);
        std::printf("  top-30, 1 core: median %.1f ms over %zu queries = %.2f of the 150 ms target; %.0fx faster than "
                    "scoring every row from the database (%.0f ms)\n",
                    ms, queries, ms / 150, median(scanTimes) * 1000 / ms, median(scanTimes) * 1000);
    }
    std::filesystem::remove_all(root);
}

// Bytes of the files the index holds, as they are on disk.
double noteBytes(const VaultIndex& index) {
    double total = 0;
    for (const auto& file : index.allFiles()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(index.rootURL() + "/" + file.path, error);
        if (!error) total += double(size);
    }
    return total;
}

// The database file and its log after a checkpoint that empties the log.
double databaseBytes(const std::string& path) {
    ombrel::db::Connection(path).execute("PRAGMA wal_checkpoint(TRUNCATE)");
    std::error_code error;
    double bytes = double(std::filesystem::file_size(path));
    if (const auto log = std::filesystem::file_size(path + "-wal", error); !error) bytes += double(log);
    return bytes;
}

void rustCorpus(const std::filesystem::path& work) {
    if (!ombrel::EmbeddingSupport::sharedModel()) {
        std::printf("rust-web-src: model files absent, skipped\n");
        return;
    }
    namespace fs = std::filesystem;
    const fs::path vault = rustWebVault(work);
    const fs::path indexes = work / "embedding-bench-index";
    std::printf("rust-web-src: indexing and embedding (once; later runs reuse the index in %s)...\n", indexes.c_str());
    std::fflush(stdout);
    VaultIndex index(vault.string(), indexes.string());
    index.indexAllFiles(false);
    index.embedMissing();
    const std::string database = index.databaseFile();

    // The vectors as one file, for the floor.
    const fs::path vectorsFile = work / "embedding-bench-vectors.bin";
    std::size_t vectors = 0, vectorBytes = 0;
    {
        std::ofstream out(vectorsFile, std::ios::binary | std::ios::trunc);
        ombrel::db::Connection(database).forEach("SELECT vector FROM chunk_embeddings", {}, [&](const ombrel::db::Row& r) {
            const auto blob = r.blobView(0);
            out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
            ++vectors;
            vectorBytes += blob.size();
        });
    }
    // The same index as it was made before: 4 KB pages.
    const fs::path small = work / "embedding-bench-4k.sqlite";
    fs::remove(small);
    {
        ombrel::db::Connection c(database);
        c.execute("PRAGMA page_size = 4096");
        c.execute("VACUUM INTO ?", {small.string()});
    }
    const double notes = noteBytes(index), packed = databaseBytes(database), before = databaseBytes(small.string());
    const int pageSize = static_cast<int>(
        ombrel::db::Connection(database).scalarInteger("PRAGMA page_size").value_or(0));

    std::vector<char> buffer(vectorBytes);
    // A fresh search cache's first search (of an all-zero query, which scores nothing and reads no vector): it
    // loads the codes from the file the warm-up saves beside the index when that is there, else from the rows.
    const auto load = [](const std::string& path, bool saved) {
        const std::string codes = ombrel::VectorCodeFile::pathFor(path);
        if (!saved) fs::remove(codes);
        if (saved && !fs::exists(codes)) ombrel::SemanticSearch(path).warm(SentenceEncoder::kDimension);
        ombrel::SemanticSearch search(path);
        search.search(std::vector<float>(SentenceEncoder::kDimension, 0.0f), 1);
    };
    const auto readFloor = [&] {
        std::ifstream in(vectorsFile, std::ios::binary);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    };
    readFloor();  // into the page cache, like the database files the loads read
    const auto ms = interleavedMedians(5, {[&] { load(database, false); }, [&] { load(small.string(), false); }, readFloor,
                                           [&] { load(database, true); }});
    std::printf("rust-web-src with embeddings: %zu notes, %.2f MB of notes, %zu chunk vectors (%.1f MB of floats)\n",
                index.allFiles().size(), notes / 1e6, vectors, double(vectorBytes) / 1e6);
    std::printf("  index with %d-byte pages: %.1f MB = %.1fx the notes (goal <= 12x); with 4 KB pages, as made before: "
                "%.1f MB = %.1fx\n",
                pageSize, packed / 1e6, packed / notes, before / 1e6, before / notes);
    std::printf("  vectors into the search cache, median of 5: %.0f ms = %.2fx the floor; with 4 KB pages %.0f ms = "
                "%.2fx\n",
                ms[0], ms[0] / ms[2], ms[1], ms[1] / ms[2]);
    std::printf("  floor: reading the same %.1f MB from a file: %.0f ms\n", double(vectorBytes) / 1e6, ms[2]);
    std::printf("  vectors into the search cache from the codes saved beside the index (%.1f MB), median of 5: %.1f ms "
                "= %.3fx the floor\n",
                double(fs::file_size(ombrel::VectorCodeFile::pathFor(database))) / 1e6, ms[3], ms[3] / ms[2]);
    fs::remove(small);
    fs::remove(ombrel::VectorCodeFile::pathFor(small.string()));
    fs::remove(vectorsFile);
}

std::size_t option(int argc, char** argv, const std::string& name, std::size_t fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return std::strtoull(argv[i + 1], nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path work = defaultRustWebWork();
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--work") work = argv[i + 1];
    if (const std::size_t chunks = option(argc, argv, "--chunks", 200); chunks > 0) {
        encoderThroughput(chunks);
        passThroughput(chunks / 2);
    }
    if (const std::size_t rows = option(argc, argv, "--rows", 1000000); rows > 0)
        searchSpeed(rows, option(argc, argv, "--queries", 21));
    rustCorpus(work);
    return 0;
}
