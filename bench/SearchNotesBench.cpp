// search-notes-bench [--work DIR] [--rust-web DIR] [--count N] [--keyword-only 1] [--rounds N] [--baseline-helper PATH]
// search_notes (the tool's own code, reply text included) over the Markdown of Debian's rust-web-src (fetched
// with apt-get download into the indexing bench's work folder unless a folder is given) and a generated vault
// (100,000 notes unless told),
// keyword-only and with embeddings, 50 queries each: median and p95 per query, printed next to a bare FTS5
// MATCH of the same queries on the same database (the floor). Targets: keyword-only within 2x of the floor;
// with embeddings on 100,000 notes under 150 ms median on one core (run under `taskset -c 0`).
// rust-web-src gets its chunk vectors from the model (the embedding pass, once). The generated vault gets
// deterministic pseudo-random unit vectors instead, one per chunk the pass would embed, stored as the pass
// stores them: embedding 100,000 notes with the model takes about an hour, and a search reads and scores
// every stored vector whatever its values. Queries are always embedded with the model. --keyword-only 1
// leaves the embeddings out; --count 0 leaves the generated vault out; --rounds N times every query N times
// and takes its median.
// On rust-web-src with embeddings it also times the first search of a fresh ParvaneMCP, as a host that starts
// it for a new conversation meets it, in 5 runs, with no load from the bench (an idle machine, when nothing
// else runs) and with every core kept busy by the bench: the first call made at once after initialize and the
// first call made 1 s after start-up, each next to the median of the warm calls after it in the same condition
// (target: each at most 2x), and how long after its start the process answered initialize (target: within 100 ms).
// Without load, the call at once is also set beside the first call of a process that
// loads the encoder and the vectors on first use, as ParvaneMCP did before it warmed them after initialize. That
// reference is this build's own code run in a process of this bench; --baseline-helper PATH makes it the first
// call of another ParvaneMCP program made at once after initialize, such as a build from before the warm-up.
// On rust-web-src it also times the first search of a fresh ParvaneMCP on a copy of the vault that was indexed
// but never embedded (a keyword-only index), made at once after initialize, next to the warm median (target
// <= 2x). Then, the first call at once after initialize of a fresh ParvaneMCP started right after `ombrel-probe embed`
// embedded a note of the vault (its rows deleted for it) while no codes were saved beside the index (the file
// removed), as after the app's embedding pass on a vault no ParvaneMCP served since: 5 runs, no load from the
// bench, next to the warm median without load.
// With --work DIR, the rust-web-src vault is DIR/rust-web-src (fetched there when missing) and its index lies
// under DIR as the bench's HOME, so later runs reuse the vectors.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/McpChild.h"
#include "bench/SearchBenchSupport.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/VaultIndex.h"
#include "core/index/VectorCodeFile.h"
#include "core/sys/DataPaths.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/SearchTools.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;
using ombrel::db::Connection;
using ombrel::db::Row;

struct Stats {
    double median = 0, p95 = 0;
};

Stats stats(const std::vector<double>& ms) {
    return {quantile(ms, 0.5), quantile(ms, 0.95)};
}

// The index folder ParvaneMCP reads under the bench's HOME, so that it serves the vaults indexed here.
std::string indexFolder() { return ombrel::sys::helperIndexDirectory(ombrel::sys::kDefaultBundleId); }

ombrel::mcp::Json searchCall(int id, const std::string& query) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", "search_notes"}, {"arguments", {{"query", query}}}}}};
}

double millisecondsOf(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return millisecondsSince(start);
}

// Run as `search-notes-bench --first-call VAULT QUERY`: the first search_notes of a fresh process that loads
// the encoder and the vault's vectors on first use, as ParvaneMCP did before it warmed them. Prints its time.
int firstCallOnFirstUse(const std::string& vault, const std::string& query) {
    ombrel::mcp::OpenVaults vaults;
    vaults.add(std::make_unique<ombrel::VaultIndex>(vault, indexFolder()));
    const ombrel::mcp::SearchTools tools(vaults);
    const ombrel::mcp::Json arguments = {{"query", query}};
    std::printf("%.3f\n", millisecondsOf([&] { tools.searchNotes(ombrel::mcp::ToolArguments(arguments)); }));
    return 0;
}

// Every core kept busy by threads of the bench for as long as the object lives.
class BusyCores {
public:
    BusyCores() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            threads_.emplace_back([this] {
                double x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
                sink_ = x;
            });
    }
    ~BusyCores() { stop_ = true; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<double> sink_ = 0;
    std::vector<std::jthread> threads_;
};

struct FirstCalls {
    double initialize = 0, atOnce = 0, afterOneSecond = 0, warm = 0;
};

// The first calls of fresh processes and the warm calls after one of them, median of `runs` each; and how long
// after its start a fresh process answered initialize.
FirstCalls firstCallsOf(const std::string& vault, const std::vector<std::string>& qs, int runs) {
    std::vector<double> initialize, afterOneSecond, warm, atOnce;
    for (int run = 0; run < runs; ++run) {
        {
            std::optional<McpChild> child;
            initialize.push_back(millisecondsOf([&] {
                child.emplace(PARVANE_MCP_PATH, std::vector<std::string>{"--vault", vault});
                child->initialize();
            }));
            atOnce.push_back(millisecondsOf([&] { child->request(searchCall(1, qs.front())); }));
            child->finish();
        }
        const auto started = Clock::now();
        McpChild child(PARVANE_MCP_PATH, {"--vault", vault});
        child.initialize();
        std::this_thread::sleep_until(started + std::chrono::seconds(1));
        int id = 1;
        afterOneSecond.push_back(millisecondsOf([&] { child.request(searchCall(id++, qs.front())); }));
        for (const auto& q : qs) warm.push_back(millisecondsOf([&] { child.request(searchCall(id++, q)); }));
        child.finish();
    }
    return {median(initialize), median(atOnce), median(afterOneSecond), median(warm)};
}

// The first call at once after initialize of fresh processes, each started after an embedding pass of
// ombrel-probe that embedded a note again, with no codes saved before it; median of `runs`.
double firstCallAfterEmbedding(const std::string& vault, const std::string& database, const std::string& query,
                               int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(ombrel::VectorCodeFile::pathFor(database));
        Connection(database).execute(
            "DELETE FROM chunk_embeddings WHERE file_id = (SELECT max(file_id) FROM chunk_embeddings)");
        ombrel::bench::run(ombrel::bench::quoted(OMBREL_PROBE_PATH) + " embed " + ombrel::bench::quoted(vault) +
                           " >/dev/null 2>&1");
        McpChild child(PARVANE_MCP_PATH, {"--vault", vault});
        child.initialize();
        times.push_back(millisecondsOf([&] { child.request(searchCall(1, query)); }));
        child.finish();
    }
    return median(times);
}

// The first search_notes of fresh ParvaneMCP processes on a copy of the vault that was indexed but never
// embedded (no vectors to compare a query with), next to the warm median in the same processes.
void firstCallsKeywordOnly(const std::string& vault, const fs::path& work, const std::vector<std::string>& qs) {
    constexpr int kRuns = 5;
    const fs::path copy = work / "rust-web-src-keyword-only";
    if (!fs::exists(copy)) fs::copy(vault, copy, fs::copy_options::recursive);
    ombrel::VaultIndex(copy.string(), indexFolder()).indexAllFiles(false);
    const FirstCalls f = firstCallsOf(copy.string(), qs, kRuns);
    std::printf("rust-web-src never embedded (a copy indexed without vectors), first search_notes of a fresh "
                "ParvaneMCP, median of %d runs\n",
                kRuns);
    std::printf("  warm median %.1f ms\n", f.warm);
    std::printf("  initialize answered after start on a keyword-only index          %8.1f ms (target <= 100 ms)\n",
                f.initialize);
    std::printf("  first search on a keyword-only index, at once after initialize %8.1f ms = %.2fx the warm median "
                "(target <= 2x)\n",
                f.atOnce, f.atOnce / f.warm);
    std::printf("  first search on a keyword-only index, 1 s after start-up       %8.1f ms = %.2fx the warm median\n",
                f.afterOneSecond, f.afterOneSecond / f.warm);
}

void firstCalls(const std::string& vault, const std::string& database, const std::vector<std::string>& qs,
                const std::string& baselineHelper) {
    constexpr int kRuns = 5;
    const FirstCalls idle = firstCallsOf(vault, qs, kRuns);
    FirstCalls busy;
    {
        const BusyCores cores;
        busy = firstCallsOf(vault, qs, kRuns);
    }
    std::vector<double> onFirstUse;
    for (int run = 0; run < kRuns; ++run) {
        if (!baselineHelper.empty()) {
            McpChild child(baselineHelper, {"--vault", vault});
            child.initialize();
            onFirstUse.push_back(millisecondsOf([&] { child.request(searchCall(1, qs.front())); }));
            child.finish();
        } else {
            McpChild child("/proc/self/exe", {"--first-call", vault, qs.front()});
            onFirstUse.push_back(std::strtod(child.readLine().c_str(), nullptr));
            child.finish();
        }
    }
    std::printf("rust-web-src, first search_notes of a fresh ParvaneMCP, median of %d runs\n", kRuns);
    const auto print = [](const char* condition, const FirstCalls& f) {
        std::printf("  %s: warm median %.1f ms\n", condition, f.warm);
        std::printf("    initialize answered after start     %8.1f ms (target <= 100 ms)\n", f.initialize);
        std::printf("    first search right after initialize %8.1f ms = %.2fx the warm median (target <= 2x)\n",
                    f.atOnce, f.atOnce / f.warm);
        std::printf("    first search 1 s after start-up     %8.1f ms = %.2fx the warm median (target <= 2x)\n",
                    f.afterOneSecond, f.afterOneSecond / f.warm);
    };
    print("no load from the bench", idle);
    print(("every core kept busy by the bench (" + std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
           " spinning threads)").c_str(),
          busy);
    const double cold = median(onFirstUse);
    std::printf("  no load from the bench, at once after initialize beside the first call %s: %.1f ms, %.2f of it\n",
                baselineHelper.empty() ? "of a process that loads on first use" : ("of " + baselineHelper).c_str(),
                cold, idle.atOnce / cold);
    const double afterEmbedding = firstCallAfterEmbedding(vault, database, qs.front(), kRuns);
    std::printf("  no load from the bench, after ombrel-probe embed on a vault with no codes saved before it\n");
    std::printf("    made at once after initialize %8.1f ms = %.2fx the warm median without load\n", afterEmbedding,
                afterEmbedding / idle.warm);
}

void measure(const char* corpus, const std::string& vault, const fs::path& work, bool keywordOnlyRun,
             bool pseudoRandomVectors, int rounds, const std::string& baselineHelper) {
    const std::string indexes = indexFolder();
    auto index = std::make_unique<ombrel::VaultIndex>(vault, indexes);
    std::printf("%s: indexing and embedding (once; later runs reuse the index)...\n", corpus);
    std::fflush(stdout);
    index->indexAllFiles(false);
    const bool embedded = !keywordOnlyRun && ombrel::EmbeddingSupport::sharedModel() != nullptr;
    if (embedded && pseudoRandomVectors)
        writePseudoRandomVectors(*index);
    else if (embedded)
        index->embedMissing();
    if (embedded) {
        const auto chunks = ombrel::db::Connection(index->databaseFile())
                                .scalarInteger("SELECT count(*) FROM chunk_embeddings")
                                .value_or(0);
        std::printf("%s: %lld chunk vectors%s\n", corpus, static_cast<long long>(chunks),
                    pseudoRandomVectors ? " (pseudo-random)" : "");
    }
    const auto qs = searchQueries(*index);
    // ParvaneMCP's first search over a real corpus with real vectors.
    if (embedded && !pseudoRandomVectors && !qs.empty()) firstCalls(vault, index->databaseFile(), qs, baselineHelper);
    if (!pseudoRandomVectors && !qs.empty()) firstCallsKeywordOnly(vault, work, qs);
    ombrel::mcp::OpenVaults vaults;
    vaults.add(std::move(index));
    const ombrel::VaultIndex& searched = vaults.index(0);

    // The floor reads the same database file through a pool of its own.
    ombrel::db::Pool floorPool(searched.databaseFile());
    const auto floorOf = [&](const std::string& q) {
        floorPool.read([&](Connection& c) {
            c.forEach(
                "SELECT rowid, bm25(files_fts) FROM files_fts WHERE files_fts MATCH ? "
                "ORDER BY bm25(files_fts) LIMIT 50",
                {"\"" + q + "\"*"}, [](const Row&) {});
        });
    };
    const ombrel::mcp::SearchTools keywordOnly(vaults, false), hybrid(vaults, true);
    const auto run = [](const ombrel::mcp::SearchTools& tools, const std::string& q) {
        const ombrel::mcp::Json arguments = {{"query", q}};
        tools.searchNotes(ombrel::mcp::ToolArguments(arguments));
    };
    // The first search with embeddings loads the vault's vectors into memory; later ones reuse them.
    double firstWithEmbeddings = 0;
    if (embedded && !qs.empty()) {
        const auto start = Clock::now();
        run(hybrid, qs.front());
        firstWithEmbeddings = millisecondsSince(start);
    }
    for (const auto& q : qs) {  // warm caches on every side
        floorOf(q);
        run(keywordOnly, q);
        if (embedded) run(hybrid, q);
    }
    // Each query's time is its median over the rounds: single sub-millisecond timings on a busy machine
    // are mostly noise.
    std::vector<std::vector<double>> floorRounds(qs.size()), groupedRounds(qs.size()),
        keywordRounds(qs.size()), embeddingRounds(qs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < qs.size(); ++i) {
            const auto& q = qs[i];
            auto start = Clock::now();
            floorOf(q);
            floorRounds[i].push_back(millisecondsSince(start));
            start = Clock::now();
            searched.groupedSearch(q);
            groupedRounds[i].push_back(millisecondsSince(start));
            start = Clock::now();
            run(keywordOnly, q);
            keywordRounds[i].push_back(millisecondsSince(start));
            if (!embedded) continue;
            start = Clock::now();
            run(hybrid, q);
            embeddingRounds[i].push_back(millisecondsSince(start));
        }
    }
    std::vector<double> floor, grouped, keyword, withEmbeddings;
    for (std::size_t i = 0; i < qs.size(); ++i) {
        floor.push_back(median(floorRounds[i]));
        grouped.push_back(median(groupedRounds[i]));
        keyword.push_back(median(keywordRounds[i]));
        if (embedded) withEmbeddings.push_back(median(embeddingRounds[i]));
    }
    const Stats f = stats(floor), g = stats(grouped), k = stats(keyword);
    std::printf("%s, %zu queries, median of %d round(s) each\n", corpus, qs.size(), rounds);
    std::printf("  bare FTS5 MATCH       median %8.2f ms   p95 %8.2f ms\n", f.median, f.p95);
    // The keyword search alone shows how much of the time is the tool's own (merging, ranking, the reply).
    std::printf("  groupedSearch alone   median %8.2f ms   p95 %8.2f ms   %.2fx / %.2fx the floor\n",
                g.median, g.p95, g.median / f.median, g.p95 / f.p95);
    std::printf(
        "  keyword-only          median %8.2f ms   p95 %8.2f ms   %.2fx / %.2fx the floor (target <= 2x)\n",
        k.median, k.p95, k.median / f.median, k.p95 / f.p95);
    if (embedded) {
        const Stats e = stats(withEmbeddings);
        std::printf(
            "  with embeddings       median %8.2f ms   p95 %8.2f ms   (target < 150 ms median at 100,000 "
            "notes)\n",
            e.median, e.p95);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("  first search with embeddings (loads the vectors) %.0f ms; peak memory so far %ld MB\n",
                    firstWithEmbeddings, usage.ru_maxrss / 1024);
    } else {
        std::printf("  with embeddings       skipped\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The child that times a first call on first use; HOME is the parent's.
    if (argc == 4 && std::string(argv[1]) == "--first-call") return firstCallOnFirstUse(argv[2], argv[3]);
    fs::path work = fs::temp_directory_path() / "ombrel-search-notes-bench";
    bool workGiven = false;
    fs::path rustWeb;
    std::size_t count = 100000;
    bool keywordOnly = false;
    int rounds = 1;
    std::string baselineHelper;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work")
            work = argv[i + 1], workGiven = true;
        else if (flag == "--rust-web")
            rustWeb = argv[i + 1];
        else if (flag == "--count")
            count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--keyword-only")
            keywordOnly = std::string(argv[i + 1]) != "0";
        else if (flag == "--baseline-helper")
            baselineHelper = argv[i + 1];
        else {
            std::fprintf(
                stderr,
                "usage: search-notes-bench [--work DIR] [--rust-web DIR] [--count N] [--keyword-only 1] "
                "[--rounds N] [--baseline-helper PATH]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // a diagnostic log stays in the work folder

    if (rustWeb.empty()) rustWeb = rustWebVault(workGiven ? work : defaultRustWebWork());
    measure("rust-web-src", rustWeb.string(), work, keywordOnly, false, rounds, baselineHelper);

    if (count == 0) return 0;
    const fs::path generated = generatedVault(work, count);
    measure(("generated " + std::to_string(count)).c_str(), generated.string(), work, keywordOnly, true, rounds,
            baselineHelper);
    return 0;
}
