// autolink-bench [--work DIR] [--count N] [--runs N]
// The Auto-Link scan over a generated vault (10,000 notes unless told, indexed once and reused), each figure a
// ratio to a floor measured in the same run on the same index: one thread reading allFiles() and asking
// unlinkedMentions(name, id) for every note whose name has at least 3 characters, the index work a scan cannot
// avoid. Steps run interleaved N times (3 unless told); figures are medians.
//   - the search with one thread:                 target at most 1.1x the floor;
//   - the link-name step alone:                   target at most 0.02x the floor;
//   - the search with its production threads:     target at most 0.6x the floor (4 or more cores);
//   - the whole scan() to its applied result, printed beside them.
#include "app/navigation/AutoLinkState.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "core/index/VaultIndex.h"
#include "core/sys/Unicode.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ombrel::bench;

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-autolink-bench";
    std::size_t count = 10000;
    int runs = 3;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (i + 1 < argc && flag == "--work") work = argv[i + 1];
        else if (i + 1 < argc && flag == "--count") count = std::strtoull(argv[i + 1], nullptr, 10);
        else if (i + 1 < argc && flag == "--runs") runs = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: autolink-bench [--work DIR] [--count N] [--runs N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the diagnostic log of a failing pass stays in the work folder
    QCoreApplication application(argc, argv);

    const fs::path vault = generatedVault(work, count);
    auto index = std::make_shared<ombrel::VaultIndex>(vault.string(), (work / "indexes").string());
    if (const auto failure = index->indexAllFiles(false)) {  // a no-change pass once the index exists
        std::fprintf(stderr, "indexing failed: %s\n", failure->c_str());
        return 1;
    }
    const std::vector<std::shared_ptr<ombrel::VaultIndex>> vaults{index};

    std::size_t floorMentions = 0, singleMentions = 0, parallelMentions = 0;
    const auto mentions = [](const QList<ombrel::AutoLinkGroup>& groups) {
        std::size_t total = 0;
        for (const auto& group : groups) total += std::size_t(group.suggestions.size());
        return total;
    };
    ombrel::AutoLinkState state;
    const std::vector<double> ms = interleavedMedians(runs, {
        [&] {
            floorMentions = 0;
            for (const ombrel::IndexedFile& file : index->allFiles()) {
                if (ombrel::sys::graphemeCount(file.filename) < 3) continue;
                floorMentions += index->unlinkedMentions(file.filename, file.id).size();
            }
        },
        [&] { singleMentions = mentions(ombrel::AutoLinkState::search(vaults, 1)); },
        [&] { parallelMentions = mentions(ombrel::AutoLinkState::search(vaults)); },
        [&] { (void)ombrel::AutoLinkState::linkNames(index->allFiles()); },
        [&] { (void)index->allFiles(); },
        [&] {
            state.scan(vaults);
            if (!waitUntil([&] { return !state.isScanning(); }, 600)) std::abort();
        },
    });
    if (singleMentions != floorMentions || parallelMentions != floorMentions ||
        std::size_t(state.totalFound()) != floorMentions) {
        std::fprintf(stderr, "the searches disagree: floor %zu, single %zu, parallel %zu, scan %lld\n", floorMentions,
                     singleMentions, parallelMentions, static_cast<long long>(state.totalFound()));
        return 1;
    }
    const double floor = ms[0];
    const double linkNames = std::max(0.0, ms[3] - ms[4]);  // the step alone, without reading the list
    std::printf("autolink-bench: %zu notes, %zu mentions, %u cores, %d runs (medians)\n", count, floorMentions,
                std::thread::hardware_concurrency(), runs);
    std::printf("  floor (one thread: allFiles + unlinkedMentions per name): %.1f ms\n", floor);
    std::printf("  search, 1 thread:        %.3fx the floor (target <= 1.1)\n", ms[1] / floor);
    std::printf("  link names alone:        %.4fx the floor (target <= 0.02)\n", linkNames / floor);
    std::printf("  search, %d threads:       %.3fx the floor (target <= 0.6 on 4+ cores)\n",
                ombrel::AutoLinkState::kSearchThreads, ms[2] / floor);
    std::printf("  whole scan() to applied: %.3fx the floor\n", ms[5] / floor);
    return 0;
}
