// welcome-scan-bench [--work DIR] [--count N] [--runs R]
// The welcome screen's folder scan over the generated vault (100,000 notes unless told) with 300 extra folders
// named node_modules and .git holding notes, beside a bare recursive listing of the same tree (every folder read,
// nothing tested) in the same run. Prints the ratio of the medians; target at most 1.5x.
// The vault is made once under the work folder and reused by later runs.
#include "app/settings/OnboardingWelcomeView.h"
#include "bench/BenchSupport.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::bench;

// 150 node_modules and 150 .git folders, each with 20 notes, spread over the vault's folders.
void addSkippedFolders(const fs::path& vault) {
    const fs::path marker = vault / ".skipped-folders-made";
    if (fs::exists(marker)) return;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::recursive_directory_iterator(vault)) {
        if (entry.is_directory()) folders.push_back(entry.path());
    }
    for (int i = 0; i < 300; ++i) {
        const fs::path base = folders.empty() ? vault : folders[(i * 7919) % folders.size()];
        const fs::path skipped = base / (i % 2 ? ".git" : "node_modules") / ("pkg" + std::to_string(i));
        fs::create_directories(skipped);
        for (int n = 0; n < 20; ++n) std::ofstream(skipped / ("readme" + std::to_string(n) + ".md")) << "# x\n";
    }
    std::ofstream(marker) << "1\n";
}

std::size_t bareListing(const fs::path& root) {
    std::size_t entries = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) ++entries;
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-welcome-scan-bench";
    std::size_t noteCount = 100000;
    int runs = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--count") noteCount = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--runs") runs = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: welcome-scan-bench [--work DIR] [--count N] [--runs R]\n");
            return 2;
        }
    }
    const fs::path vault = generatedVault(work, noteCount);
    addSkippedFolders(vault);
    const QString root = QString::fromStdString(vault.string());
    std::size_t listed = 0;
    qsizetype found = 0;
    const std::vector<double> medians = interleavedMedians(runs, {
        [&] { listed = bareListing(vault); },
        [&] { found = OnboardingWelcomeView::scanFolder(root).size(); },
    });
    std::printf("tree: %zu entries; scan found %lld Markdown files (limit %d)\n", listed,
                static_cast<long long>(found), OnboardingWelcomeView::kScanLimit);
    std::printf("welcome scan / bare recursive listing: %.3fx (target <= 1.5x)\n", medians[1] / medians[0]);
    return 0;
}
