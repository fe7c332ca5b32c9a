// export-bench [--work DIR] [--rounds N] [--largest BYTES] [--stages KB]
// PDF export of notes of 64 KB, 256 KB and 1 MB through the app's exporter (the save panel answered, the file
// written), under the offscreen platform, of two shapes side by side: real text (the rust-web-src corpus laid end to
// end, fetched into DIR, /tmp/ombrel-indexing-bench unless told) and math-heavy parts (a heading, a paragraph with
// two inline formulas, a code block and a display formula, over and over: about 15,000 formulas in 1 MB). For each:
//  - the export's time from the command until the file is written (median of N rounds, 1 unless told), and the
//    time each kilobyte took;
//  - how it grows: the time per KB at 256 KB and 1 MB against 64 KB of the same shape (the floor, measured in the
//    same run). Target: at most 1.5 (the export grows linearly with the note, whatever it holds);
//  - the math-heavy note against real text of the same size;
//  - the peak resident memory of the web engine's processes while it ran (the largest one, the page's renderer,
//    and all of them together), sampled every 50 ms. Target: the renderer within 500 MB for 1 MB.
// --largest cuts the sizes above it off (a first look at a machine that is slow). --stages prints, for notes of both
// shapes of that many KB, where an export's time goes instead: the page made, loaded (its scripts typeset the math
// and colour the code), laid out, and printed into a PDF.
#include "app/platform/BackgroundWork.h"
#include "app/preview/PDFExporter.h"
#include "app/preview/PreviewRenderer.h"
#include "app/preview/WebEngineLoader.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ombrel;
using namespace ombrel::bench;
namespace fs = std::filesystem;

constexpr std::size_t kKB = 1024;

void fail(const char* what) {
    std::fprintf(stderr, "export-bench: %s\n", what);
    std::exit(1);
}

// Math-heavy parts up to `size` bytes, each a little different so that no formula is typeset from another's copy.
std::string mathText(std::size_t size) {
    std::string text;
    for (int part = 1; text.size() < size; ++part) {
        const std::string n = std::to_string(part);
        text += "## Part " + n + "\n\nThe mass $m_{" + n + "} = \\frac{" + n + "}{2}$ and the sum $\\sum_{k=1}^{" + n +
                "} k^2$ grow together.\n\n```python\ndef part_" + n + "(x):\n    return x * " + n +
                "\n```\n\n$$\n\\int_0^{" + n + "} x^2 \\, dx = \\frac{" + n + "^3}{3}\n$$\n\n";
    }
    return text.substr(0, text.rfind("## Part", size));
}

// Resident memory of this process's descendants (the web engine's zygote, GPU and renderer processes), in KB.
struct Memory {
    long largestKB = 0;
    long totalKB = 0;
};

Memory descendantsMemory() {
    std::map<int, int> parents;
    std::map<int, long> rss;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        int ppid = 0;
        long kb = 0;
        while (std::getline(status, line)) {
            if (line.rfind("PPid:", 0) == 0) ppid = std::atoi(line.c_str() + 5);
            else if (line.rfind("VmRSS:", 0) == 0) kb = std::atol(line.c_str() + 6);
        }
        parents[std::atoi(name.c_str())] = ppid;
        rss[std::atoi(name.c_str())] = kb;
    }
    Memory memory;
    const int self = int(::getpid());
    for (const auto& [pid, kb] : rss) {
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up != self) continue;
            memory.largestKB = std::max(memory.largestKB, kb);
            memory.totalKB += kb;
            break;
        }
    }
    return memory;
}

struct Run {
    double ms = 0;
    Memory peak;
};

// One export of `text` into `pdf`, until the file is written.
Run exportOnce(BackgroundWork& background, const std::string& text, const QString& pdf) {
    QFile::remove(pdf);
    PDFExporterServices services;
    services.askForPath = [pdf](QWidget*, const QString&, const std::optional<FilePath>&) {
        return std::optional(FilePath::fromPath(pdf));
    };
    services.alert = [](QWidget*, const QString& message) { fail(message.toUtf8().constData()); };
    services.mainWindow = [] { return nullptr; };
    QPointer<PDFExporter> exporter = new PDFExporter(background, services);
    bool finished = false, ok = false;
    QObject::connect(exporter, &PDFExporter::finished, [&](bool result) {
        finished = true;
        ok = result;
    });
    Run run;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const Memory now = descendantsMemory();
        run.peak.largestKB = std::max(run.peak.largestKB, now.largestKB);
        run.peak.totalKB = std::max(run.peak.totalKB, now.totalKB);
    });
    sampler.start(50);
    const auto start = Clock::now();
    exporter->exportPDF(QString::fromStdString(text), std::nullopt, 16);
    if (!waitUntil([&] { return finished; }, 3600)) fail("an export did not end within an hour");
    run.ms = millisecondsSince(start);
    sampler.stop();
    if (!ok || QFileInfo(pdf).size() == 0) fail("an export wrote no file");
    waitUntil([&] { return !exporter; }, 10);
    return run;
}

// Where an export's time goes: the page made, loaded (its scripts run), laid out, and printed.
void stages(const std::string& text, const char* name) {
    webengine::Engine* engine = WebEngineLoader::engine();
    auto start = Clock::now();
    const QByteArray html = makePrintPage({.markdown = QString::fromStdString(text)});
    const double made = millisecondsSince(start);
    std::unique_ptr<webengine::Page> page = engine->makePrintPage(false);
    quint64 loaded = 0;
    page->onLoaded = [&](quint64 id) { loaded = id; };
    start = Clock::now();
    const quint64 id = page->load(html);
    if (!waitUntil([&] { return loaded == id; }, 3600)) fail("no load");
    const double load = millisecondsSince(start);
    bool done = false;
    start = Clock::now();
    page->runJavaScript(QStringLiteral("document.body.scrollHeight"), [&](const QVariant&) { done = true; });
    waitUntil([&] { return done; }, 3600);
    const double layout = millisecondsSince(start);
    QByteArray pdf;
    done = false;
    start = Clock::now();
    page->printToPdf(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(54, 54, 54, 54),
                                 QPageLayout::Point),
                     [&](const QByteArray& bytes) {
                         pdf = bytes;
                         done = true;
                     });
    waitUntil([&] { return done; }, 3600);
    const double print = millisecondsSince(start);
    std::printf("%s stages: made %.0f ms, loaded %.0f ms, laid out %.0f ms, printed %.0f ms (%lld bytes)\n", name,
                made, load, layout, print, (long long)pdf.size());
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path work = defaultRustWebWork();
    int rounds = 1;
    std::size_t largest = 1024 * kKB;
    std::size_t stagesKB = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--largest") largest = std::size_t(std::atol(argv[i + 1]));
        else if (flag == "--stages") stagesKB = std::size_t(std::atol(argv[i + 1]));
    }
    const std::string corpus = corpusText(rustWebVault(work), 1024 * kKB);

    QApplication app(argc, argv);
    WebEngineLoader webEngine;
    BackgroundWork background;
    QTemporaryDir folder;
    if (!folder.isValid()) fail("no temporary folder");
    const QString pdf = folder.path() + "/export.pdf";

    // A first export starts the engine and its renderer; it is not counted.
    exportOnce(background, "# Warm up\n\n$x$\n\n```c\nint x;\n```\n", pdf);

    if (stagesKB > 0) {
        const std::size_t size = stagesKB * kKB;
        stages(corpus.substr(0, corpus.rfind('\n', size) + 1), "real text");
        stages(mathText(size), "math-heavy");
        return 0;
    }
    struct Shape {
        const char* name;
        std::string (*make)(const std::string& corpus, std::size_t size);
    };
    const Shape shapes[] = {
        {"real text", [](const std::string& corpus, std::size_t size) {
             return corpus.substr(0, corpus.rfind('\n', size) + 1);
         }},
        {"math-heavy", [](const std::string&, std::size_t size) { return mathText(size); }},
    };
    const std::size_t sizes[] = {64 * kKB, 256 * kKB, 1024 * kKB};
    std::map<std::pair<int, std::size_t>, Run> results;
    for (const std::size_t size : sizes) {
        if (size > largest) break;
        for (int s = 0; s < int(std::size(shapes)); ++s) {
            const std::string text = shapes[s].make(corpus, size);
            std::vector<double> times;
            Run worst;
            for (int round = 0; round < rounds; ++round) {
                const Run run = exportOnce(background, text, pdf);
                times.push_back(run.ms);
                worst.peak.largestKB = std::max(worst.peak.largestKB, run.peak.largestKB);
                worst.peak.totalKB = std::max(worst.peak.totalKB, run.peak.totalKB);
            }
            worst.ms = median(times);
            results[{s, size}] = worst;
            std::printf("%-10s %5zu KB: export %8.0f ms, %6.1f ms per KB; peak renderer %5ld MB, all engine "
                        "processes %5ld MB\n",
                        shapes[s].name, size / kKB, worst.ms, worst.ms / double(size / kKB),
                        worst.peak.largestKB / 1024, worst.peak.totalKB / 1024);
        }
    }

    std::printf("\ngrowth (time per KB against 64 KB of the same shape, the floor; target <= 1.5):\n");
    for (int s = 0; s < int(std::size(shapes)); ++s) {
        const auto floor = results.find({s, 64 * kKB});
        if (floor == results.end()) continue;
        const double floorPerKB = floor->second.ms / 64;
        for (const std::size_t size : {256 * kKB, 1024 * kKB}) {
            const auto found = results.find({s, size});
            if (found == results.end()) continue;
            const double ratio = found->second.ms / double(size / kKB) / floorPerKB;
            std::printf("  %-10s %5zu KB: %.2f%s\n", shapes[s].name, size / kKB, ratio, ratio <= 1.5 ? "" : " (OVER)");
        }
    }
    std::printf("math-heavy against real text of the same size (time; peak renderer memory):\n");
    for (const std::size_t size : sizes) {
        const auto text = results.find({0, size}), math = results.find({1, size});
        if (text == results.end() || math == results.end()) continue;
        const double memory = double(math->second.peak.largestKB) / double(std::max(1L, text->second.peak.largestKB));
        std::printf("  %5zu KB: %.2f; %.2f\n", size / kKB, math->second.ms / text->second.ms, memory);
    }
    const auto largestMath = results.find({1, 1024 * kKB});
    if (largestMath != results.end()) {
        const long mb = largestMath->second.peak.largestKB / 1024;
        std::printf("math-heavy 1 MB: peak renderer %ld MB (target <= 500 MB%s)\n", mb, mb <= 500 ? "" : ", OVER");
    }
    return 0;
}
