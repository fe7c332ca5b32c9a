// mcp-resources-bench [--work DIR] [--count N]
// ParvaneMCP over generated vaults, as a host drives it: a child process over pipes.
//  1. Start-up with 3 vaults of 10,000 notes from the vault list: spawn to the initialize answer (target < 50 ms);
//     beside the floor, `cat` started the same way echoing that line.
//  2. resources/list over one vault of N notes (100,000 unless told): time (target < 1.5 s) and the child's peak
//     memory as a multiple of the reply's size (target < 3x), whole and above an idle ParvaneMCP's peak; beside
//     the floor, `cat` of every note file.
//  3. resources/read of 1,000 notes, one request after another, beside `cat` of the same files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/McpChild.h"
#include "core/index/VaultIndex.h"
#include "core/sys/PercentEncoding.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;
using nlohmann::json;

// ParvaneMCP, or another program started the same way.
struct Helper : McpChild {
    explicit Helper(const std::vector<std::string>& args, const char* program = PARVANE_MCP_PATH)
        : McpChild(program, args) {}
};

std::vector<fs::path> noteFiles(const fs::path& vault) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(vault))
        if (e.is_regular_file() && e.path().extension() == ".md") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

double catSeconds(const std::vector<fs::path>& files) {
    fs::path list = fs::temp_directory_path() / "mcp-bench-files.txt";
    {
        std::ofstream out(list);
        for (const auto& f : files) out << f.string() << '\0';
    }
    auto start = Clock::now();
    run("xargs -0 cat < " + quoted(list) + " > /dev/null");
    double s = secondsSince(start);
    fs::remove(list);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-bench";
    std::size_t count = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--work")) work = argv[i + 1];
        else if (!std::strcmp(argv[i], "--count")) count = std::strtoull(argv[i + 1], nullptr, 10);
    }
    fs::path home = work / "mcp-home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);

    // Indexes live under the bench's own HOME; a vault indexed by an earlier run is only brought up to date.
    auto indexed = [&](std::size_t n) {
        fs::path vault = generatedVault(work, n);
        ombrel::VaultIndex(vault.string()).indexAllFiles(false);
        return vault;
    };

    // 1. Start-up with three vaults from the vault list.
    std::vector<fs::path> three = {indexed(10000), generatedVault(work, 10001), generatedVault(work, 10002)};
    for (const auto& v : three) ombrel::VaultIndex(v.string()).indexAllFiles(false);
    {
        json list = {{"vaults", json::array()}};
        for (const auto& v : three) list["vaults"].push_back(v.string());
        fs::create_directories(home / ".local/share/com.holtrig.parvane");
        std::ofstream(home / ".local/share/com.holtrig.parvane/vaults.json") << list.dump();
    }
    // The floor, measured in turn with it: `cat` started the same way, echoing the initialize line.
    std::vector<double> startups, spawns;
    for (int i = 0; i < 15; ++i) {
        for (const char* program : {PARVANE_MCP_PATH, "/bin/cat"}) {
            auto start = Clock::now();
            Helper h({}, program);
            h.initialize();
            (program == std::string("/bin/cat") ? spawns : startups).push_back(millisecondsSince(start));
            h.finish();
        }
    }
    double startup = median(startups), spawn = median(spawns);
    std::printf("start-up, 3 vaults of 10,000 notes: median %.1f ms over 15 runs = %.2f of the 50 ms target, "
                "%.1fx of starting cat to echo the same line (%.2f ms)\n",
                startup, startup / 50, startup / spawn, spawn);

    // 2. resources/list over the large vault.
    fs::path big = indexed(count);
    auto files = noteFiles(big);
    double floor = catSeconds(files);
    std::vector<double> lists;
    long peak = 0;
    std::size_t replyBytes = 0;
    for (int i = 0; i < 5; ++i) {
        Helper h({"--vault", big.string()});
        h.initialize();
        auto start = Clock::now();
        h.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "resources/list"}});
        std::string reply = h.readLine();
        lists.push_back(secondsSince(start));
        replyBytes = reply.size();
        peak = std::max(peak, h.peakMemory());
        h.finish();
    }
    long idle = 0;
    {
        Helper h({"--vault", big.string()});
        h.initialize();
        h.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}});
        h.readLine();
        idle = h.peakMemory();
        h.finish();
    }
    double list = median(lists);
    std::printf("resources/list, %zu notes: median %.3f s = %.2f of the 1.5 s target, %.2fx of cat over the notes "
                "(%.3f s)\n",
                files.size(), list, list / 1.5, list / floor, floor);
    auto ofReply = [&](long bytes) { return static_cast<double>(bytes) / static_cast<double>(replyBytes); };
    std::printf("  peak memory %.1f MB = %.2fx the reply's %.1f MB (target < 3x); an idle ParvaneMCP peaks at "
                "%.1f MB, the listing adds %.1f MB = %.2fx the reply\n",
                peak / 1e6, ofReply(peak), replyBytes / 1e6, idle / 1e6, (peak - idle) / 1e6, ofReply(peak - idle));

    // 3. resources/read of 1,000 notes spread over the vault.
    std::vector<fs::path> sample;
    for (std::size_t i = 0; i < 1000 && i < files.size(); ++i) sample.push_back(files[i * files.size() / 1000]);
    double readFloor = catSeconds(sample);
    Helper h({"--vault", big.string()});
    h.initialize();
    auto start = Clock::now();
    int id = 10;
    for (const auto& f : sample) {
        h.send({{"jsonrpc", "2.0"}, {"id", id++}, {"method", "resources/read"},
                {"params", {{"uri", "ombrel://note/" + ombrel::sys::percentEncodePath(f.string())}}}});
        h.readLine();
    }
    double reads = secondsSince(start);
    h.finish();
    std::printf("resources/read, 1,000 notes one by one: %.3f s = %.2fx of cat of the same files (%.3f s)\n", reads,
                reads / readFloor, readFloor);
    return 0;
}
