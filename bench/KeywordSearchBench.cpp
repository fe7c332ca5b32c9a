// keyword-search-bench [--work DIR] [--count N]
// groupedSearch over a generated vault (100,000 notes unless told) for 50 queries (rare words, common prefixes,
// phrases), against its floor: a bare FTS5 MATCH of the same FTS5 query with the same order and limit, on the
// same connection. Each query runs five times and counts with its median; prints median and p95 over the
// queries of both and their ratios. Target: within 2x of the floor at the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/index/VaultIndex.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;

struct Query {
    std::string text;  // what the user types
    std::string fts;   // the FTS5 query the grouped search makes of it
};

// Rare words taken from the index's own vocabulary (in 1 to 20 notes), spread over the alphabet.
std::vector<Query> rareWordQueries(ombrel::db::Pool& pool, std::size_t count) {
    std::vector<std::string> words;
    pool.read([&](ombrel::db::Connection& c) {
        c.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.bench_vocabulary USING fts5vocab(main, files_fts, 'row')");
        c.forEach("SELECT term FROM temp.bench_vocabulary WHERE doc BETWEEN 1 AND 20 AND length(term) >= 6 "
                  "AND term GLOB '[a-z]*' ORDER BY term",
                  {}, [&](const ombrel::db::Row& r) { words.push_back(r.text(0)); });
    });
    std::vector<Query> out;
    for (std::size_t i = 0; i < count && !words.empty(); ++i) {
        const auto& w = words[i * words.size() / count];
        out.push_back({w, "\"" + w + "\"*"});
    }
    return out;
}

std::vector<Query> queries(ombrel::db::Pool& pool) {
    std::vector<Query> out = rareWordQueries(pool, 20);
    for (const char* prefix : {"pro", "mee", "gar", "rec", "tra", "bud", "des", "res", "lib", "net", "pla", "sum",
                               "que", "rev", "dra"})
        out.push_back({prefix, std::string("\"") + prefix + "\"*"});
    for (const char* phrase : {"the project", "garden recipe", "budget review", "new design", "research library",
                               "music history", "planning meeting", "first draft", "travel budget", "good question",
                               "the world", "long time", "network summary", "people work", "old library"})
        out.push_back({std::string("\"") + phrase + "\"", std::string("\"") + phrase + "\""});
    return out;
}

struct Stats {
    double median = 0, p95 = 0;
};

Stats stats(const std::vector<double>& ms) { return {quantile(ms, 0.5), quantile(ms, 0.95)}; }

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-search-bench";
    std::size_t count = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--count") count = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: keyword-search-bench [--work DIR] [--count N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the diagnostic log of a failing pass stays in the work folder

    const fs::path vault = generatedVault(work, count);
    ombrel::VaultIndex index(vault.string(), (work / "indexes").string());
    index.indexAllFiles(false);  // a no-change pass once the index exists

    const auto qs = queries(index.dbPool());
    const auto floorOf = [&](const Query& q) {
        return index.dbPool().read([&](ombrel::db::Connection& c) {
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
    constexpr int kRounds = 5;
    std::vector<std::vector<double>> groupedRuns(qs.size()), floorRuns(qs.size());
    std::size_t groups = 0, rows = 0;
    for (int round = 0; round < kRounds; ++round) {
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
    std::printf("%zu queries over %zu notes (%zu groups, %zu floor rows)\n", qs.size(), count, groups, rows);
    std::printf("median: groupedSearch / floor = %.2fx (target <= 2x)\n", g.median / f.median);
    std::printf("p95:    groupedSearch / floor = %.2fx\n", g.p95 / f.p95);
    std::printf("(median %.2f ms vs %.2f ms; p95 %.2f ms vs %.2f ms)\n", g.median, f.median, g.p95, f.p95);
    for (std::size_t i = 0; i < qs.size(); ++i)
        std::printf("  %6.2fx  %8.2f ms  %s\n", grouped[i] / floor[i], grouped[i], qs[i].text.c_str());
    return 0;
}
