// sidebar-bench [--work DIR] [--count N]
// The sidebar outline over the generated vault (100,000 notes unless told, in about 1,000 folders), every row
// expanded, with the real workspace, index, view and coordinator offscreen. Each figure is a ratio to a floor
// measured in the same run:
//   - a reload after one added note (the rows rebuilt and published, and the view's layout; the change test
//     runs before, and the tag read it starts runs on the reader's worker), beside a view reset that shows the
//     same rows again (expand all, layout) timed right after each reload; target at most 1.0x;
//   - the 0.25 s tick with nothing changed, beside one hash pass over every tree; target at most 0.01x (the
//     tick must do no work per node);
//   - the tags of the vault read for the outline, beside SELECT count(*) FROM tags on the same connection;
//     target at most 15x;
//   - the change test after one added note is printed beside one hash pass (only the folders on the way to
//     the note are hashed again);
//   - the first load's expand-all is printed as it is.
// The vault and its index are made once under the work folder and reused by later runs.
#include "app/navigation/FileExplorerOutlineCoordinator.h"
#include "app/navigation/FlatSectionOutlineView.h"
#include "app/navigation/SidebarCellDelegate.h"
#include "app/ui/AppBus.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "core/db/Pool.h"
#include "core/index/TagStore.h"
#include "core/index/VaultIndex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::bench;

size_t hashNodes(const QList<FileNode>& nodes, size_t) { return FileExplorerOutlineView::RowBuilder::treeHash(nodes); }

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-sidebar-bench";
    std::size_t noteCount = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--count") noteCount = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: sidebar-bench [--work DIR] [--count N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    const fs::path vault = generatedVault(work, noteCount);
    // The home keeps the index between runs; the notes this run adds are removed again at its end.
    const fs::path home = work / ("sidebar-home-" + std::to_string(noteCount));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    WorkspaceManager workspace(WorkspaceServices::production());
    workspace.services().preferences->remove(FileExplorerOutlineView::Coordinator::kExpansionKey);
    const FilePath root = FilePath::fromPath(QString::fromStdString(vault.string()));
    if (workspace.locationList().locations().isEmpty()) {
        std::printf("indexing %zu notes once...\n", noteCount);
        std::fflush(stdout);
        if (!workspace.locationList().addLocation(root)) return 1;
    }
    if (!waitUntil(
            [&] {
                return workspace.indexDriver().passesInFlight() == 0 &&
                       !workspace.locationList().locations().constFirst().fileTree.isEmpty();
            },
            3600)) {
        std::fprintf(stderr, "sidebar-bench: the vault did not load\n");
        return 1;
    }

    AppBus bus;
    FileExplorerOutlineView::Coordinator coordinator(workspace, bus);
    FlatSectionOutlineView view;
    view.setModel(coordinator.model());
    view.setItemDelegate(new SidebarCellDelegate(coordinator, &view));
    view.setColorCoordinator(&coordinator);
    coordinator.setOutlineView(&view);
    view.resize(280, 900);
    view.show();
    const double firstLoadMs = timedMs([&] {
        coordinator.reload();
        view.doItemsLayout();
    });
    int rows = 0;
    for (QModelIndex index = view.model()->index(0, 0); index.isValid(); index = view.indexBelow(index)) ++rows;
    QCoreApplication::processEvents();

    // Reloads after one added note each, against a reset of the view over the same rows.
    const int samples = 9;
    std::vector<double> reloads;
    std::vector<double> resets;
    std::vector<double> changeTests;
    const QString folder = QString::fromStdString(vault.string()) + "/" +
                           workspace.locationList().locations().constFirst().fileTree.constFirst().name;
    for (int i = 0; i < samples; ++i) {
        const QString note = folder + QString("/sidebar-bench-%1.md").arg(i);
        const size_t before = hashNodes(workspace.locationList().locations().constFirst().fileTree, 0);
        QFile file(note);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write("added\n");
        file.close();
        if (!waitUntil(
                [&] {
                    return hashNodes(workspace.locationList().locations().constFirst().fileTree, 0) != before;
                },
                30)) {
            std::fprintf(stderr, "sidebar-bench: the tree did not follow\n");
            return 1;
        }
        // The change test and the tag read it starts when the pass ends are not the reload: both run first.
        waitUntil([&] { return workspace.indexDriver().passesInFlight() == 0; }, 60);
        changeTests.push_back(timedMs([&] { coordinator.detectChanges(); }));
        const quint64 published = coordinator.model()->publishedCount();
        reloads.push_back(timedMs([&] {
            coordinator.reload();
            view.doItemsLayout();
        }));
        if (coordinator.model()->publishedCount() == published || !view.model()->match(view.model()->index(0, 0), Qt::DisplayRole, QString("sidebar-bench-%1.md").arg(i), 1, Qt::MatchRecursive).size()) {
            std::fprintf(stderr, "sidebar-bench: the reload did not show the added note\n");
            return 1;
        }
        // Its floor right after it, so that both see the same load: a reset forgets every expanded row, and
        // showing the same rows again means expanding them all.
        resets.push_back(timedMs([&] {
            view.reset();
            view.expandAll();
            view.doItemsLayout();
        }));
    }

    // The tick with nothing changed, against one hash pass over every tree.
    std::vector<double> ticks;
    std::vector<double> hashes;
    size_t sink = 0;
    for (int i = 0; i < 31; ++i) {
        ticks.push_back(timedMs([&] { coordinator.refreshIfNeeded(); }));
        hashes.push_back(timedMs([&] {
            for (const BookmarkedLocation& location : workspace.locationList().locations())
                sink ^= hashNodes(location.fileTree, 0);
        }));
    }

    // The outline's tag read against counting the tag rows on the same connection.
    const auto index = workspace.locationList().vaultsInSidebarOrder().front();
    db::Pool pool(index->databaseFile());
    std::vector<double> tagReads;
    std::vector<double> counts;
    std::int64_t tagCount = 0;
    for (int i = 0; i < 15; ++i) {
        tagReads.push_back(timedMs([&] { pool.read([&](db::Connection& c) { tagCount = std::int64_t(TagStore(c).allTags().size()); }); }));
        counts.push_back(timedMs([&] {
            pool.read([&](db::Connection& c) { c.forEach("SELECT count(*) FROM tags", {}, [&](const db::Row& r) { sink ^= size_t(r.integer(0)); }); });
        }));
    }

    for (int i = 0; i < samples; ++i) QFile::remove(folder + QString("/sidebar-bench-%1.md").arg(i));

    const double reload = median(reloads), reset = median(resets);
    const double tick = median(ticks), hash = median(hashes);
    const double tags = median(tagReads), count = median(counts);
    std::printf("rows shown: %d (%zu notes), %lld tags\n", rows, noteCount, static_cast<long long>(tagCount));
    std::printf("reload after one added note: %.2f ms, view reset showing the same rows %.2f ms: %.2fx (target <= 1.0x)\n",
                reload, reset, reload / reset);
    std::printf("tick with nothing changed: %.4f ms, one hash pass over all trees %.2f ms: %.4fx (target <= 0.01x)\n",
                tick, hash, tick / hash);
    std::printf("change test after one added note: %.2f ms (the folders the note did not touch are not hashed again; "
                "one hash pass over all trees %.2f ms)\n",
                median(changeTests), hash);
    std::printf("tags for the outline: %.2f ms, SELECT count(*) FROM tags %.2f ms: %.1fx (target <= 15x)\n", tags,
                count, tags / count);
    std::printf("first load with expand-all: %.1f ms\n", firstLoadMs);
    return sink == 42 ? 0 : 0;
}
