// workspace-bench [--work DIR] [--notes N] [--saves N]
// A generated vault (100,000 notes unless told) open in the workspace with its real folder watch and index, as
// a user writing in it: one note is saved again and again. Each figure is printed beside its floor from the same
// run:
//   - the longest stall of the main thread (a 1 ms heartbeat timer) from a save until the index, the tree and the
//     note names reflect it, beside what the main thread did per batch before the work left it (the whole tree
//     and the note names of the vault rebuilt there); target under 16 ms. On a busy machine the heartbeat also
//     counts the time the scheduler keeps the thread waiting, so the same run prints its longest gap with nothing
//     to do, and the longest single event the main thread handled in its own processor time;
//   - the processor time of the pass after a save, beside a pass that reads and hashes every note and changes
//     nothing; target at most 0.05x;
//   - save to the new text being found by keyword search (the watch's half-second window included), median;
//     target under 1.5 s;
//   - a pass that finds nothing changed, beside the bare FTS5 insert of the vault's texts (indexing-bench's
//     floor); target at most 0.03x.
// The vault is a copy of generate-vault's, made once under the work folder; HOME is a fresh folder there.
#include "app/workspace/FileNode.h"
#include "app/workspace/NoteNames.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "core/index/VaultIndex.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <time.h>

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::bench;

// The application, timing each event the main thread handles while `recording`: the longest one's wall time and
// the processor time this thread spent on it, which a busy machine does not inflate, with what it was.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        // Read now: handling the event may delete the receiver.
        const char* receiverClass = receiver->metaObject()->className();
        const QEvent::Type type = event->type();
        const auto wallStart = Clock::now();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = threadCpuMs() - cpuStart;
        const double wall = millisecondsSince(wallStart);
        --depth_;
        if (cpu > longestCpuMs) {
            longestCpuMs = cpu;
            longestWallMs = wall;
            longest = std::string(receiverClass) +
                      (type == QEvent::Timer      ? ", a timer"
                       : type == QEvent::MetaCall ? ", a queued call"
                                                  : ", event " + std::to_string(int(type)));
        }
        return handled;
    }
    void reset() {
        longestCpuMs = longestWallMs = 0;
        longest.clear();
    }
    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    bool recording = false;
    double longestCpuMs = 0, longestWallMs = 0;
    std::string longest;

private:
    int depth_ = 0;
};

// A copy of the generated vault of its own: the benchmark changes a note of it.
fs::path vaultCopy(const fs::path& work, std::size_t notes) {
    const fs::path copy = work / ("workspace-vault-" + std::to_string(notes));
    if (fs::exists(copy / ".complete")) return copy;
    fs::remove_all(copy);
    run("cp -r " + quoted(generatedVault(work, notes)) + " " + quoted(copy));
    fs::remove(copy / ".complete");
    std::ofstream(copy / ".complete").put('\n');
    return copy;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "ombrel-workspace-bench";
    std::size_t noteCount = 100000;
    int saves = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--notes") noteCount = std::strtoull(argv[i + 1], nullptr, 10);
        else if (flag == "--saves") saves = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: workspace-bench [--work DIR] [--notes N] [--saves N]\n");
            return 2;
        }
    }
    fs::create_directories(work);
    const fs::path vault = vaultCopy(work, noteCount);
    const fs::path home = work / "home";
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TimedApplication application(argc, argv);

    WorkspaceManager workspace(WorkspaceServices::production());
    const FilePath root = FilePath::fromPath(QString::fromStdString(vault.string()));

    // What the main thread did after every batch before: the whole tree built there.
    const double treeOnMainMs = timedMs([&] { (void)FileNode::buildTree(root, false); });

    std::printf("indexing %zu notes for the first time...\n", noteCount);
    std::fflush(stdout);
    if (!workspace.locationList().addLocation(root)) return 1;
    const QUuid id = workspace.locationList().locations().constLast().id;
    if (!waitUntil(
            [&] {
                return workspace.indexDriver().passesInFlight() == 0 &&
                       !workspace.locationList().locations().constLast().fileTree.isEmpty() &&
                       !workspace.indexDriver().noteNames().isUpdating();
            },
            3600)) {
        std::fprintf(stderr, "workspace-bench: the first pass did not end\n");
        return 1;
    }
    const std::shared_ptr<VaultIndex> index = workspace.indexDriver().vaultIndexFor(id);
    // ... and the note names of every note of the vault.
    const double namesOnMainMs = timedMs([&] { (void)NoteNames::namesIn(*index); });

    // One note saved again and again, each time with a word found nowhere else.
    const FilePath note = FilePath::fromPath(QString::fromStdString((vault / "area-3/topic-20/Journal 1403.md").string()));
    if (!workspace.documentTabs().openFile(note)) {
        std::fprintf(stderr, "workspace-bench: cannot open %s\n", qPrintable(note.path()));
        return 1;
    }
    const QString original = workspace.documentTabs().currentFileText();
    StallMeter heartbeat;
    // The machine's own noise: the heartbeat of the main thread with nothing to do, as long as a save takes.
    heartbeat.start();
    waitUntil([] { return false; }, 1.0);
    const double idleStall = heartbeat.stop();
    std::vector<double> eventCpu, eventWall;
    std::string longestEvent;
    double longestEventCpu = 0;
    std::vector<double> stalls, foundSeconds, passCpu, passReads;
    for (int i = 0; i < saves; ++i) {
        const std::string word = "quorblex" + std::to_string(i) + "zed";
        workspace.documentTabs().setCurrentFileText(original + "\n" + QString::fromStdString(word) + "\n");
        workspace.documentTabs().stashActiveDocument();
        const qint64 revision = workspace.indexDriver().vaultRevision(id);
        std::atomic<bool> found = false;
        std::atomic<double> foundAfter = 0;
        const auto saved = std::chrono::steady_clock::now();
        std::jthread searcher([&](std::stop_token stop) {
            while (!stop.stop_requested() && !found) {
                if (!index->groupedSearch(word).empty()) {
                    foundAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
                    found = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        if (!workspace.documentTabs().saveDocument(*workspace.documentTabs().activeDocumentIndex(), false))
            return 1;
        heartbeat.start();
        application.reset();
        application.recording = true;
        const bool reflected = waitUntil(
            [&] {
                return found && workspace.indexDriver().vaultRevision(id) > revision &&
                       workspace.indexDriver().passesInFlight() == 0 &&
                       !workspace.indexDriver().noteNames().isUpdating() &&
                       !workspace.locationList().isTreePending(id);
            },
            60);
        stalls.push_back(heartbeat.stop());
        application.recording = false;
        eventCpu.push_back(application.longestCpuMs);
        eventWall.push_back(application.longestWallMs);
        if (application.longestCpuMs > longestEventCpu) {
            longestEventCpu = application.longestCpuMs;
            longestEvent = application.longest;
        }
        searcher.request_stop();
        searcher.join();
        if (!reflected) {
            std::fprintf(stderr, "workspace-bench: save %d was not reflected within a minute\n", i);
            return 1;
        }
        foundSeconds.push_back(foundAfter);
        passCpu.push_back(index->lastPassReport().cpuSeconds);
        passReads.push_back(double(index->lastPassReport().notesRead));
    }
    workspace.documentTabs().setCurrentFileText(original);
    workspace.documentTabs().stashActiveDocument();
    workspace.documentTabs().saveDocument(*workspace.documentTabs().activeDocumentIndex(), false);
    waitUntil([&] { return workspace.indexDriver().passesInFlight() == 0; }, 60);

    // The floors of the passes: every note read and hashed, nothing changed; and the bare FTS5 insert.
    std::vector<double> fullHashCpu, noChange;
    for (int round = 0; round < 3; ++round) {
        index->indexFiles(false, PassScope::all(), IndexingPass::Mode::fullHash);
        fullHashCpu.push_back(index->lastPassReport().cpuSeconds);
    }
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        index->indexAllFiles(false);
        noChange.push_back(secondsSince(start));
    }
    std::printf("measuring the bare FTS5 insert of the same texts...\n");
    std::fflush(stdout);
    const double floor = ftsFloor(noteTexts(vault), work, false);

    const double stall = quantile(stalls, 1.0);
    std::printf("\n%zu notes, %d saves of one note\n", noteCount, saves);
    std::printf("main-thread stall, save to index:  longest %.1f ms, median %.1f ms (target < 16 ms); the main thread "
                "before: %.0f ms tree + %.0f ms note names per batch\n",
                stall, median(stalls), treeOnMainMs, namesOnMainMs);
    std::printf("                                   the main thread idle: longest %.1f ms; longest event handled: "
                "median %.2f ms CPU (%.1f ms wall), longest %.2f ms CPU (%s)\n",
                idleStall, median(eventCpu), median(eventWall), quantile(eventCpu, 1.0), longestEvent.c_str());
    std::printf("pass after a save:                 median %.4f s CPU, %.0f notes read; full-hash no-change pass "
                "%.3f s CPU: %.4fx (target <= 0.05x)\n",
                median(passCpu), median(passReads), median(fullHashCpu), median(passCpu) / median(fullHashCpu));
    std::printf("save to found by keyword search:   median %.3f s, longest %.3f s (target median < 1.5 s)\n",
                median(foundSeconds), quantile(foundSeconds, 1.0));
    std::printf("no-change pass:                    median %.3f s; bare FTS5 insert %.2f s: %.4fx (target <= 0.03x)\n",
                median(noChange), floor, median(noChange) / floor);
    return 0;
}
