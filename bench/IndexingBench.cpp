// indexing-bench [--work DIR] [--rust-web VAULT_DIR] [--sizes 10000,20000,100000] [--repeat N]
// The indexing pass over real and generated vaults, against its floor: a bare FTS5 insert of the same note
// texts in one transaction. A second floor makes the same insert in the index's own journal mode (write-ahead
// log, synchronous=NORMAL), which writes every page twice: into the log, then into the database. For each vault: the first pass over an empty index, then a no-change pass, which
// must commit nothing (PRAGMA data_version of a second connection stays put). With --repeat, each vault is
// measured N times (floor, first pass and no-change pass in turn) and the medians are printed, the ratio as
// the median of each round's own ratio, which holds better than single figures on a loaded machine. The real corpus is the Markdown
// of Debian's rust-web-src (fetched with apt-get download unless a folder is given); the generated vaults come
// from generate-vault. Targets: first pass <= 1.5x the floor; 20,000 notes <= 2.5x the cost of 10,000; a
// no-change pass over 100,000 notes under 2 s on 2 cores.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "core/db/Connection.h"
#include "core/index/VaultIndex.h"

namespace {

namespace fs = std::filesystem;
using ombrel::VaultIndex;
using namespace ombrel::bench;

struct Result {
    std::size_t notes = 0;
    double floor = 0, walFloor = 0, first = 0, noChange = 0;
    bool noChangeCommittedNothing = false;
};

Result measureOnce(const fs::path& vault, const NoteTexts& texts, const fs::path& work) {
    Result r;
    r.notes = texts.size();
    r.floor = ftsFloor(texts, work, false);
    r.walFloor = ftsFloor(texts, work, true);
    fs::path indexes = work / "indexes";
    fs::remove_all(indexes);
    VaultIndex index(vault.string(), indexes.string());
    auto start = Clock::now();
    index.indexAllFiles(false);
    r.first = secondsSince(start);

    ombrel::db::Connection observer(index.databaseFile());
    auto before = observer.scalarInteger("PRAGMA data_version");
    start = Clock::now();
    index.indexAllFiles(false);
    r.noChange = secondsSince(start);
    r.noChangeCommittedNothing = observer.scalarInteger("PRAGMA data_version") == before;
    return r;
}

// The medians of `repeats` rounds; the ratios are the medians of each round's own ratio.
struct Medians {
    std::size_t notes = 0;
    double firstOverFloor = 0, firstOverWalFloor = 0, noChangeOverFirst = 0;
    double floor = 0, first = 0, noChange = 0;
    bool noChangeCommittedNothing = true;
};

Medians measure(const fs::path& vault, const fs::path& work, int repeats) {
    std::vector<double> ratios, walRatios, noChangeRatios, floors, firsts, noChanges;
    Medians m;
    const NoteTexts texts = noteTexts(vault);
    for (int round = 0; round < repeats; ++round) {
        const Result r = measureOnce(vault, texts, work);
        m.notes = r.notes;
        m.noChangeCommittedNothing = m.noChangeCommittedNothing && r.noChangeCommittedNothing;
        ratios.push_back(r.first / r.floor);
        walRatios.push_back(r.first / r.walFloor);
        noChangeRatios.push_back(r.noChange / r.first);
        floors.push_back(r.floor);
        firsts.push_back(r.first);
        noChanges.push_back(r.noChange);
    }
    m.firstOverFloor = median(ratios);
    m.firstOverWalFloor = median(walRatios);
    m.noChangeOverFirst = median(noChangeRatios);
    m.floor = median(floors);
    m.first = median(firsts);
    m.noChange = median(noChanges);
    return m;
}

void print(const char* corpus, const Medians& m) {
    std::printf("%-22s %7zu   %6.2fx      %6.2fx           %6.3fx            %-9s  %7.2f %7.2f %7.3f\n", corpus,
                m.notes, m.firstOverFloor, m.firstOverWalFloor, m.noChangeOverFirst,
                m.noChangeCommittedNothing ? "nothing" : "SOMETHING", m.floor, m.first, m.noChange);
}

// Runs `body` with this thread (and the threads it starts) limited to the first two processors.
template <class F>
void onTwoCores(F body) {
    cpu_set_t all, two;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
    sched_setaffinity(0, sizeof two, &two);
    body();
    sched_setaffinity(0, sizeof all, &all);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-indexing-bench";
    std::string rustWeb;
    std::vector<std::size_t> sizes = {10000, 20000, 100000};
    int repeats = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--rust-web") rustWeb = argv[i + 1];
        else if (flag == "--repeat") repeats = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--sizes") {
            sizes.clear();
            for (const char* p = argv[i + 1]; *p;) {
                char* end = nullptr;
                sizes.push_back(std::strtoull(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "usage: indexing-bench [--work DIR] [--rust-web VAULT_DIR] [--sizes N,N,...] [--repeat N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    setenv("HOME", work.c_str(), 1);  // the diagnostic log of a failing pass stays in the work folder

    std::printf("corpus                   notes   first/floor   first/WAL floor   no-change/first   no-change  floor s "
                "first s  no-change s\n");
    print("rust-web-src", measure(rustWeb.empty() ? rustWebVault(work) : fs::path(rustWeb), work, repeats));
    std::vector<Medians> generated;
    for (auto n : sizes) {
        generated.push_back(measure(generatedVault(work, n), work, repeats));
        print(("generated " + std::to_string(n)).c_str(), generated.back());
    }
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (std::size_t j = 0; j < sizes.size(); ++j)
            if (sizes[j] == 2 * sizes[i])
                std::printf("cost of %zu notes / %zu notes: first pass %.2fx, no-change pass %.2fx (target <= 2.5x)\n",
                            sizes[j], sizes[i], generated[j].first / generated[i].first,
                            generated[j].noChange / generated[i].noChange);
    if (!sizes.empty()) {
        fs::path largest = generatedVault(work, sizes.back());
        VaultIndex index(largest.string(), (work / "indexes").string());
        std::vector<double> seconds;
        onTwoCores([&] {
            for (int run = 0; run < 5; ++run) {
                auto start = Clock::now();
                index.indexAllFiles(false);
                seconds.push_back(secondsSince(start));
            }
        });
        std::printf("no-change pass over %zu notes on 2 cores: median %.2f s of 5, best %.2f s (target < 2 s)\n",
                    sizes.back(), median(seconds), quantile(seconds, 0));
    }
    std::printf("(floor: a bare FTS5 insert of the same texts in one transaction, texts already in memory; WAL floor: "
                "the same in the index's journal mode)\n");
    return 0;
}
