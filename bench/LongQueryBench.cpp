// long-query-bench [--work DIR]
// search_notes through a real ParvaneMCP on a vault of six notes, with queries of "a " repeated: before a
// repeated word counted once, 10,000 repeats took 1.8 s and 100,000 took 183 s, and four 60 KB queries held
// every worker while a ping waited 16 s.
// Prints the median of 5 calls for 10,000 and 100,000 repeats next to the one-word query (the floor), and the
// time a ping sent behind four 60 KB queries waits for its answer next to a ping alone. Target: the
// 100,000-word query under 1,000 ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/McpChild.h"
#include "core/index/VaultIndex.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;
using nlohmann::json;

json searchCall(int id, const std::string& query) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", "search_notes"}, {"arguments", {{"query", query}}}}}};
}

std::string repeated(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

double medianCallMs(McpChild& helper, const std::string& query) {
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const std::string reply = helper.request(searchCall(1, query));
        ms.push_back(millisecondsSince(start));
        if (reply.find("\"result\"") == std::string::npos) {
            std::fprintf(stderr, "search_notes failed: %.200s\n", reply.c_str());
            std::exit(1);
        }
    }
    return median(ms);
}

// Milliseconds until the answer to a ping sent after `before` other requests arrives.
double pingWait(McpChild& helper, const std::vector<json>& before) {
    for (const auto& message : before) helper.send(message);
    const auto start = Clock::now();
    helper.send({{"jsonrpc", "2.0"}, {"id", "ping"}, {"method", "ping"}});
    double waited = -1;
    for (std::size_t answers = 0; answers < before.size() + 1; ++answers) {
        const json reply = json::parse(helper.readLine());
        if (reply.value("id", json()) == "ping") waited = millisecondsSince(start);
    }
    return waited;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-bench";
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
    const fs::path home = work / "long-query-home";
    const fs::path vault = work / "long-query-vault";
    fs::remove_all(home);
    fs::create_directories(home);
    fs::create_directories(vault);
    ::setenv("HOME", home.c_str(), 1);
    for (int i = 1; i <= 6; ++i)
        std::ofstream(vault / ("note" + std::to_string(i) + ".md"))
            << "# Note " << i << "\nA note about a plan and a garden, number " << i << ".\n";
    ombrel::VaultIndex(vault.string()).indexAllFiles(false);

    McpChild helper(PARVANE_MCP_PATH, {"--vault", vault.string()});
    helper.initialize();
    const double floor = medianCallMs(helper, "a");
    std::printf("one-word query: %.1f ms (the floor)\n", floor);
    bool fast = true;
    for (int words : {10000, 100000}) {
        const double ms = medianCallMs(helper, repeated("a ", words));
        if (words == 100000) fast = ms < 1000;
        std::printf("\"a \" x %d: %.1f ms, %.2fx the floor\n", words, ms, ms / floor);
    }
    std::vector<double> alone, behind;
    for (int i = 0; i < 5; ++i) {
        alone.push_back(pingWait(helper, {}));
        std::vector<json> four;
        for (int k = 0; k < 4; ++k) four.push_back(searchCall(10 + k, repeated("a ", 30000)));
        behind.push_back(pingWait(helper, four));
    }
    std::printf("ping behind four 60 KB queries: %.1f ms, %.1fx a ping alone (%.2f ms)\n", median(behind),
                median(behind) / median(alone), median(alone));
    std::printf("100,000-word query under 1,000 ms: %s\n", fast ? "yes" : "NO");
    helper.finish();
    return fast ? 0 : 1;
}
