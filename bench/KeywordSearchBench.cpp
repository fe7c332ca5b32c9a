// keyword-search-bench [--work DIR] [--count N] [--rust-web DIR] [--rounds N]
// groupedSearch for 50 queries (rare words, common prefixes, phrases) against its floor: a bare FTS5 MATCH of the
// same FTS5 query with the same order and limit on the same database. Two corpora: the Markdown of Debian's
// rust-web-src (long real notes; fetched with apt-get download into the indexing bench's work folder unless a
// folder is given) and a generated vault (100,000 notes unless told; --count 0 leaves it out). Each query runs
// in several rounds (5 unless told) and counts with its median; prints median and p95 over the queries of both
// sides and their ratios. Target: within 2x of the floor at the median on both corpora.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/db/Pool.h"
#include "core/index/VaultIndex.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;

struct Query {
    std::string text;  // what the user types
    std::string fts;   // the FTS5 query the grouped search makes of it
};

// Terms of the index's own vocabulary of at least `minLength` letters, in alphabetical order, with the number of
// notes holding each.
std::vector<std::pair<std::string, std::int64_t>> vocabulary(ombrel::db::Pool& pool, int minLength) {
    std::vector<std::pair<std::string, std::int64_t>> terms;
    pool.read([&](ombrel::db::Connection& c) {
        c.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.bench_vocabulary USING fts5vocab(main, files_fts, 'row')");
        c.forEach("SELECT term, doc FROM temp.bench_vocabulary WHERE length(term) >= ? AND term GLOB '[a-z]*' "
                  "ORDER BY term",
                  {minLength}, [&](const ombrel::db::Row& r) { terms.emplace_back(r.text(0), r.integer(1)); });
    });
    return terms;
}

Query prefixQuery(const std::string& word) { return {word, "\"" + word + "\"*"}; }
Query phraseQuery(const std::string& phrase) { return {"\"" + phrase + "\"", "\"" + phrase + "\""}; }

// 20 rare words (in 1 to 20 notes) spread over the alphabet, then the corpus's own prefixes and phrases.
std::vector<Query> queries(ombrel::db::Pool& pool, const std::vector<std::string>& prefixes,
                           const std::vector<std::string>& phrases) {
    std::vector<std::string> rare;
    for (const auto& [term, notes] : vocabulary(pool, 6))
        if (notes <= 20) rare.push_back(term);
    std::vector<Query> out;
    for (std::size_t i = 0; i < 20 && !rare.empty(); ++i) out.push_back(prefixQuery(rare[i * rare.size() / 20]));
    for (const auto& prefix : prefixes) out.push_back(prefixQuery(prefix));
    for (const auto& phrase : phrases) out.push_back(phraseQuery(phrase));
    return out;
}

// The generated notes' vocabulary.
const std::vector<std::string> kGeneratedPrefixes = {"pro", "mee", "gar", "rec", "tra", "bud", "des", "res",
                                                     "lib", "net", "pla", "sum", "que", "rev", "dra"};
const std::vector<std::string> kGeneratedPhrases = {
    "the project",    "garden recipe", "budget review",    "new design",  "research library",
    "music history",  "planning meeting", "first draft",   "travel budget", "good question",
    "the world",      "long time",     "network summary",  "people work", "old library"};
// Words and phrases of the Rust project's own documentation.
const std::vector<std::string> kRustPrefixes = {"imp", "tra", "com", "err", "typ", "fun", "lif", "mac",
                                                "ref", "str", "pub", "use", "mod", "tes", "bor"};
const std::vector<std::string> kRustPhrases = {
    "the compiler",    "error message", "trait object",  "borrow checker", "standard library",
    "pull request",    "type system",   "unsafe code",   "macro rules",    "the reference",
    "lifetime parameter", "test suite", "release notes", "command line",   "feature gate"};

struct Stats {
    double median = 0, p95 = 0;
};

Stats stats(const std::vector<double>& ms) { return {quantile(ms, 0.5), quantile(ms, 0.95)}; }

void measure(const char* corpus, const fs::path& vault, const fs::path& work, const std::vector<std::string>& prefixes,
             const std::vector<std::string>& phrases, int rounds) {
    ombrel::VaultIndex index(vault.string(), (work / "indexes").string());
    index.indexAllFiles(false);  // a no-change pass once the index exists
    // The floor reads the same database file through a pool of its own.
    ombrel::db::Pool floorPool(index.databaseFile());

    const auto qs = queries(floorPool, prefixes, phrases);
    const auto floorOf = [&](const Query& q) {
        return floorPool.read([&](ombrel::db::Connection& c) {
            std::size_t rows = 0;
            c.forEach("SELECT rowid, bm25(files_fts) FROM files_fts WHERE files_fts MATCH ? "
                      "ORDER BY bm25(files_fts) LIMIT 50",
                      {q.fts}, [&](const ombrel::db::Row&) { ++rows; });
            return rows;
        });
    };
    // Warm the page cache for both sides before measuring.
    for (const auto& q : qs) {
        index.groupedSearch(q.text);
        floorOf(q);
    }

    // Each query in several rounds, the two sides in turn; a query's figure is its median over the rounds.
    std::vector<std::vector<double>> groupedRuns(qs.size()), floorRuns(qs.size());
    std::size_t groups = 0, rows = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < qs.size(); ++i) {
            auto start = Clock::now();
            const std::size_t found = index.groupedSearch(qs[i].text).size();
            groupedRuns[i].push_back(millisecondsSince(start));
            start = Clock::now();
            const std::size_t floorRows = floorOf(qs[i]);
            floorRuns[i].push_back(millisecondsSince(start));
            if (round == 0) groups += found, rows += floorRows;
        }
    }
    std::vector<double> grouped, floor;
    for (std::size_t i = 0; i < qs.size(); ++i) {
        grouped.push_back(median(groupedRuns[i]));
        floor.push_back(median(floorRuns[i]));
    }

    const Stats g = stats(grouped), f = stats(floor);
    const auto notes = index.allFiles().size();
    std::printf("%s: %zu queries over %zu notes (%zu groups, %zu floor rows), median of %d round(s) each\n", corpus,
                qs.size(), notes, groups, rows, rounds);
    std::printf("  median: groupedSearch / floor = %.2fx (target <= 2x)\n", g.median / f.median);
    std::printf("  p95:    groupedSearch / floor = %.2fx\n", g.p95 / f.p95);
    std::printf("  (median %.2f ms vs %.2f ms; p95 %.2f ms vs %.2f ms)\n", g.median, f.median, g.p95, f.p95);
    for (std::size_t i = 0; i < qs.size(); ++i)
        std::printf("  %6.2fx  %8.2f ms  %8.2f ms  %s\n", grouped[i] / floor[i], grouped[i], floor[i],
                    qs[i].text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-search-bench";
    fs::path rustWeb;
    std::size_t count = 100000;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--count") count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--rust-web") rustWeb = argv[i + 1];
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: keyword-search-bench [--work DIR] [--count N] [--rust-web DIR] [--rounds N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the diagnostic log of a failing pass stays in the work folder

    measure("rust-web-src", rustWeb.empty() ? rustWebVault(defaultRustWebWork()) : rustWeb, work, kRustPrefixes,
            kRustPhrases, rounds);
    if (count > 0)
        measure(("generated " + std::to_string(count)).c_str(), generatedVault(work, count), work, kGeneratedPrefixes,
                kGeneratedPhrases, rounds);
    return 0;
}
