// agent-search-bench [--work DIR] [--count N] [--rounds N]
// The agent's search_notes without query expansion (the executor's whole road: a worker of its pool, the
// ranking, the reply text, the result handed back on the main thread) next to ParvaneMCP's search_notes on
// the same index, the same 50 queries and in the same run; both stand on the shared hit gathering of
// core/tools. Over a generated vault (100,000 notes unless told), first without chunk vectors (keyword-only:
// both tools still embed the query, which finds no vectors), then with a pseudo-random unit vector per chunk.
// Each query's time is its median over the rounds; printed: the medians over the queries and their ratio
// (target: the agent at most 1.1x ParvaneMCP). Run it on one core (`taskset -c N`): unpinned, the scheduler's
// moves of the two threads on a busy machine swing the ratio by more than the difference measured.
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/ChatToolExecutor.h"
#include "app/platform/BackgroundWork.h"
#include "bench/BenchSupport.h"
#include "bench/SearchBenchSupport.h"
#include "core/index/EmbeddingSupport.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DataPaths.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/SearchTools.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;

// One search_notes call of the agent, waited for on the event loop.
void agentSearch(ombrel::ChatToolExecutor& executor, const ombrel::ToolContext& context, const std::string& query) {
    const QByteArray input = QByteArray("{\"query\":\"") + QByteArray::fromStdString(query) + "\"}";
    std::unique_ptr<ombrel::ToolCall> call(executor.execute(QStringLiteral("search_notes"), input, context));
    QEventLoop loop;
    QObject::connect(call.get(), &ombrel::ToolCall::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Medians {
    double agent = 0, parvane = 0;
};

Medians measure(const std::vector<std::string>& queries, int rounds, const std::function<void(const std::string&)>& agent,
                const std::function<void(const std::string&)>& parvane) {
    for (const auto& q : queries) {  // warm caches on both sides
        agent(q);
        parvane(q);
    }
    std::vector<std::vector<double>> agentRounds(queries.size()), parvaneRounds(queries.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            // Alternate which side goes first, so neither always meets the warmer cache.
            const bool agentFirst = (round + i) % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                const bool isAgent = (side == 0) == agentFirst;
                const auto start = Clock::now();
                (isAgent ? agent : parvane)(queries[i]);
                (isAgent ? agentRounds : parvaneRounds)[i].push_back(millisecondsSince(start));
            }
        }
    }
    std::vector<double> agentTimes, parvaneTimes;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        agentTimes.push_back(median(agentRounds[i]));
        parvaneTimes.push_back(median(parvaneRounds[i]));
    }
    return {median(agentTimes), median(parvaneTimes)};
}

void report(const char* what, const Medians& m) {
    std::printf("  %-16s agent %8.2f ms   ParvaneMCP %8.2f ms   ratio %.3fx (target <= 1.1x)\n", what, m.agent,
                m.parvane, m.agent / m.parvane);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fs::path work = fs::temp_directory_path() / "ombrel-agent-search-bench";
    std::size_t count = 100000;
    int rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work")
            work = argv[i + 1];
        else if (flag == "--count")
            count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: agent-search-bench [--work DIR] [--count N] [--rounds N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the index and the diagnostic log stay in the work folder

    const fs::path vault = generatedVault(work, count);
    auto owned = std::make_unique<ombrel::VaultIndex>(
        vault.string(), ombrel::sys::helperIndexDirectory(ombrel::sys::kDefaultBundleId));
    ombrel::VaultIndex& index = *owned;
    std::printf("generated %zu: indexing (once; later runs reuse the index)...\n", count);
    std::fflush(stdout);
    index.indexAllFiles(false);
    // Vectors of an earlier run go: a model that is not the running one is recorded, which drops them.
    index.write([](ombrel::VaultStores& s) { s.vectors().adoptModel({"agent-search-bench: none", 0}); });

    ombrel::mcp::OpenVaults vaults;
    vaults.add(std::move(owned));
    const ombrel::mcp::SearchTools parvane(vaults);
    ombrel::BackgroundWork background;
    ombrel::ChatToolExecutor executor(background);
    ombrel::ToolContext context;
    // The agent reads the same index object; ParvaneMCP's list owns it.
    context.vaults = {std::shared_ptr<ombrel::VaultIndex>(&index, [](ombrel::VaultIndex*) {})};

    const auto queries = searchQueries(index);
    const auto agent = [&](const std::string& q) { agentSearch(executor, context, q); };
    const auto mcp = [&](const std::string& q) {
        const ombrel::mcp::Json arguments = {{"query", q}};
        parvane.searchNotes(ombrel::mcp::ToolArguments(arguments));
    };
    std::printf("generated %zu, %zu queries, median of %d rounds each\n", count, queries.size(), rounds);
    report("keyword-only", measure(queries, rounds, agent, mcp));
    if (!ombrel::EmbeddingSupport::sharedModel()) {
        std::printf("  with embeddings  skipped: no sentence encoder\n");
        return 0;
    }
    std::printf("writing pseudo-random chunk vectors...\n");
    std::fflush(stdout);
    writePseudoRandomVectors(index);
    report("with embeddings", measure(queries, rounds, agent, mcp));
    return 0;
}
