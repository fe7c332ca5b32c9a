// smart-categories-bench [--work DIR] [--count N]
// The Smart Categories panel over the generated vault (100,000 notes unless told), every note given a category
// (about 12,500 per category). Each figure is a ratio to a floor measured in the same run, steps interleaved:
//   - one refresh tick with nothing changed, beside the bare categoryCounts read; target at most 1.5x;
//   - one rebuild with the largest category expanded, the panel's view included, beside the bare fetchFiles read
//     of that category; target at most 2x.
// The vault, its index and the categories are made once under the work folder and reused by later runs.
#include "app/ai/SmartCategoriesPanel.h"
#include "app/ai/SmartCategoriesViewModel.h"
#include "app/platform/Preferences.h"
#include "bench/BenchSupport.h"
#include "core/index/VaultIndex.h"

#include <QApplication>
#include <QLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::bench;

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-smart-categories-bench";
    std::size_t noteCount = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--count") noteCount = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: smart-categories-bench [--work DIR] [--count N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    const fs::path vault = generatedVault(work, noteCount);
    const fs::path indexes = work / ("indexes-" + std::to_string(noteCount));
    fs::create_directories(indexes);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    const auto index = std::make_shared<VaultIndex>(vault.string(), indexes.string());
    if (index->allFiles().size() < noteCount) {
        std::printf("indexing %zu notes once...\n", noteCount);
        std::fflush(stdout);
        if (const auto failure = index->indexAllFiles(false)) {
            std::fprintf(stderr, "smart-categories-bench: %s\n", failure->c_str());
            return 1;
        }
    }
    const std::vector<IndexedFile> files = index->allFiles();
    std::int64_t categorised = 0;
    for (const CategoryCount& c : index->read([](const VaultStores& s) { return s.categories().categoryCounts(); }))
        categorised += c.count;
    if (categorised < static_cast<std::int64_t>(files.size())) {
        std::printf("categorising %zu notes once...\n", files.size());
        index->write([&](VaultStores& s) {
            for (const IndexedFile& f : files)
                s.categories().setCategory(f.id, rawValue(kAllNoteCategories[f.id % 8]), 0.9, f.contentHash, false);
        });
    }

    const fs::path home = work / "home";
    fs::create_directories(home);
    Preferences preferences(QString::fromStdString((home / "bench.conf").string()));
    preferences.setBool(QStringLiteral("ombrel.smartCategories.enabled.v1"), true);
    SmartCategoriesViewModel model([&] { return std::vector{index}; }, [] { return qint64(1); });
    SmartCategoriesPanel panel(model, preferences, {});
    panel.resize(260, 900);
    panel.show();
    model.refresh();
    NoteCategory largest = model.rows().front().category;
    std::int64_t largestCount = 0;
    for (const auto& row : model.rows())
        if (row.count > largestCount) largest = row.category, largestCount = row.count;
    model.toggleExpanded(largest);
    QCoreApplication::processEvents();

    const int runs = 25;
    const std::vector<double> tick = interleavedMedians(runs, {
        [&] { index->read([](const VaultStores& s) { return s.categories().categoryCounts(); }); },
        [&] { model.refresh(); },
    });
    const std::string raw(rawValue(largest));
    const std::vector<double> rebuild = interleavedMedians(runs, {
        [&] { index->read([&](const VaultStores& s) { return s.categories().fetchFiles(raw); }); },
        [&] {
            model.rebuild();
            panel.layout()->activate();
        },
    });
    std::printf("notes %zu, largest category %lld notes\n", files.size(), static_cast<long long>(largestCount));
    std::printf("refresh tick, nothing changed: %.2f ms vs categoryCounts %.2f ms = %.2fx (target <= 1.5x)\n", tick[1],
                tick[0], tick[1] / tick[0]);
    std::printf("rebuild, largest expanded, view included: %.2f ms vs fetchFiles %.2f ms = %.2fx (target <= 2x)\n",
                rebuild[1], rebuild[0], rebuild[1] / rebuild[0]);
    return 0;
}
