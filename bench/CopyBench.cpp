// copy-bench [--work DIR] [--rounds N]
// Copy As ("Copy Plain Text", "Copy Rich Text") through the shell's copy commands, under the offscreen platform, on
// 1 MB and 4 MB notes cut from render-bench's corpus (the mixed variant of rust-web-src, fetched into DIR,
// /tmp/ombrel-indexing-bench unless told). For each size it prints, each beside floors measured in the same run:
//  - the longest GUI-thread stall from the command until the clipboard holds the copy: the longest gap between turns
//    of a 1 ms timer on the GUI thread, and the time until the clipboard holds it; for the note alone (both
//    commands), for the note while the preview renders it (the copy asked a tenth of a second into the preview's
//    render of it, as when a note is opened in the preview and copied), and for a 2 KB note copied likewise while
//    the preview renders the large one. Target: a stall of at most 50 ms. Floors: the bare cmark-gfm render of the note (what a copy rendered
//    on the GUI thread stalls it by), and the same timer's longest gap with nothing to do over as long as the rounds.
#include "app/platform/BackgroundWork.h"
#include "app/preview/PreviewRenderer.h"
#include "app/shell/CopyAsCommands.h"
#include "bench/BareRender.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ombrel;
using namespace ombrel::bench;
namespace fs = std::filesystem;

constexpr std::size_t k1MB = 1 << 20;
constexpr std::size_t k4MB = 4 << 20;

void fail(const char* what) {
    std::fprintf(stderr, "copy-bench: %s\n", what);
    std::exit(1);
}

struct Copied {
    double stallMs = 0;  // the longest gap of the GUI thread's timer
    double doneMs = 0;   // until the clipboard held the copy
};

class CopyRounds {
public:
    CopyRounds() : renderer_(background_), commands_(background_) {
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changes_; });
    }

    // One copy of `copied` by `command`; with `previewed`, while the preview renders that text.
    Copied copy(CopyAsCommand command, const QString& copied, const QString* previewed) {
        bool rendered = false;
        if (previewed) {
            const int started = renderer_.progress()->started;
            renderer_.render({.markdown = *previewed}, &context_, [&](const PreviewContent&) { rendered = true; });
            // The copy is asked a tenth of a second into the preview's render, inside its parse, which holds the
            // parser's lock that every render takes.
            if (!waitUntil([&] { return renderer_.progress()->started > started; }, 60)) fail("no preview render");
            waitUntil([] { return false; }, 0.1);
        }
        const int changes = changes_;
        const auto start = Clock::now();
        meter_.start();
        commands_.copyContent(command, copied);
        if (!waitUntil([&] { return changes_ > changes; }, 300)) fail("the copy never reached the clipboard");
        Copied result{meter_.stop(), millisecondsSince(start)};
        if (previewed && !waitUntil([&] { return rendered; }, 300)) fail("the preview's render did not end");
        return result;
    }

    // The same timer's longest gap over `ms` with nothing to do.
    double idleStallMs(double ms) {
        meter_.start();
        waitUntil([] { return false; }, ms / 1000);
        return meter_.stop();
    }

private:
    BackgroundWork background_;
    PreviewRenderer renderer_;
    CopyAsCommands commands_;
    QObject context_;
    StallMeter meter_;
    int changes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path work = defaultRustWebWork();
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string corpus = mixedText(corpusText(rustWebVault(work), k4MB));
    const QString shortNote = QString::fromStdString(cutAtLineEnd(corpus, 2 * 1024));

    QApplication app(argc, argv);
    CopyRounds copies;
    const auto copyName = [](CopyAsCommand command) {
        return command == CopyAsCommand::plainText ? "Copy Plain Text" : "Copy Rich Text";
    };
    for (const std::size_t size : {k1MB, k4MB}) {
        const std::string text = cutAtLineEnd(corpus, size);
        const QString note = QString::fromStdString(text);
        const double floor = bareRenderMs(text);
        const int megabytes = int(size >> 20);
        struct Case {
            std::string name;
            CopyAsCommand command;
            const QString* copied;
            const QString* previewed;
        };
        const std::vector<Case> cases = {
            {std::string(copyName(CopyAsCommand::plainText)) + " of the note", CopyAsCommand::plainText, &note,
             nullptr},
            {std::string(copyName(CopyAsCommand::richText)) + " of the note", CopyAsCommand::richText, &note, nullptr},
            {std::string(copyName(CopyAsCommand::plainText)) + " of the note while the preview renders it",
             CopyAsCommand::plainText, &note, &note},
            {std::string(copyName(CopyAsCommand::plainText)) + " of a 2 KB note while the preview renders the note",
             CopyAsCommand::plainText, &shortNote, &note},
        };
        for (const Case& c : cases) {
            std::vector<double> stalls, done;
            double allRoundsMs = 0;
            for (int round = 0; round < rounds; ++round) {
                const Copied copied = copies.copy(c.command, *c.copied, c.previewed);
                stalls.push_back(copied.stallMs);
                done.push_back(copied.doneMs);
                allRoundsMs += copied.doneMs;
            }
            const double idle = copies.idleStallMs(allRoundsMs);
            const double longest = *std::max_element(stalls.begin(), stalls.end());
            std::printf("%d MB note, %s: longest GUI-thread stall %.0f ms, median of rounds %.0f ms (target <= 50 "
                        "ms%s); floor, the bare cmark-gfm render on the GUI thread: %.0f ms, ratio %.2f; the same "
                        "timer with nothing to do: longest gap %.0f ms; on the clipboard after %.0f ms (median)\n",
                        megabytes, c.name.c_str(), longest, median(stalls), longest <= 50 ? "" : ", OVER", floor,
                        longest / floor, idle, median(done));
        }
    }
    return 0;
}
