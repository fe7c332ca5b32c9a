// preview-bench [--work DIR] [--rounds N]
// The preview in the real document area, under the offscreen platform, as root or not (the app decides about
// Chromium's sandbox itself, as it does when run), on notes cut from render-bench's corpus (the mixed variant of
// rust-web-src, fetched into DIR, /tmp/ombrel-indexing-bench unless told). The web engine is loaded by the app's
// own loader. Prints, each beside a floor measured in the same run:
//  - first preview after launch: a fresh process each time, the engine not loaded; from Ctrl+2 on a 100 KB note
//    until its page is there. Target: within 2 s. Floor: the bare cmark-gfm render of the same note.
//  - a changed 100 KB note, shown: from the change handed to the preview (showing) until the new content is there
//    (in place, the page's scripts run over it). Target: within 0.5 s. Floor: the bare cmark-gfm render of the
//    same note.
//  - in place: the same, until the preview has settled (the new content in place, the page's scripts run over it,
//    laid out), for a line added at the end and one added in the middle. Target: under 250 ms, and at most 1.5 times
//    the floor: the engine's bare content update of the same HTML (the note's body HTML set as the body of a bare
//    preview page of the same engine, and laid out).
//  - the longest GUI-thread stall while a changed 1 MB note is made and loaded: the longest gap between turns of a
//    1 ms timer on the GUI thread, from the change handed to the preview until its page is there. Target: at most
//    50 ms. Floor: the bare cmark-gfm render of that note (what a render on the GUI thread would stall it by); the
//    timer's longest gap over as long as all rounds with nothing to do is printed too (a loaded machine alone stalls
//    it).
//  - typing: 200 one-character edits at the end of a 1 MB note, handed to the workspace as the editor hands them,
//    in a shown document area in edit mode whose preview has loaded once: the median GUI time per edit until the
//    event loop is idle, against the same edits in a document area with the shell's stand-in preview. Target:
//    at most 1.05 (a hidden preview does nothing per keystroke).
//  - refresh: after one edit in edit mode, from the switch to preview until the new content is there, for a 100 KB
//    and a 1 MB note and for a 10 KB note with the 300,000 names of a 100,000-note vault; and the same for a change
//    that arrives while the preview is shown. Floor: making the same page and loading it on a bare preview page of
//    the same engine. Target: at most 1.2.
#include "app/preview/PreviewRenderer.h"
#include "app/preview/PreviewScripts.h"
#include "app/preview/PreviewView.h"
#include "app/preview/WebEngineLoader.h"
#include "app/preview/markdown/CMarkEntry.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/PageTexts.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/ui/AppBus.h"
#include "tests/app/support/StandInDocumentViews.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BareRender.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ombrel;
using namespace ombrel::bench;
namespace fs = std::filesystem;

constexpr std::size_t k100KB = 100 * 1024;
constexpr std::size_t k1MB = 1 << 20;

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void fail(const char* what) {
    std::fprintf(stderr, "preview-bench: %s\n", what);
    std::exit(1);
}

// A shown document pane on the workspace, with the real preview or the shell's stand-in.
class Area {
public:
    Area(WorkspaceManager& workspace, bool realPreview) {
        views_ = makeStandInDocumentViews();
        if (realPreview) PreviewView::registerWith(*views_);
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        pane_ = new DetailPane(workspace, views_, bus_, &window_);
        layout->addWidget(pane_);
        window_.resize(1000, 800);
        window_.show();
        settle();
    }
    DocumentArea& area() { return *pane_->documentArea(); }
    PreviewCoordinator& preview() { return static_cast<PreviewView*>(area().preview())->coordinator(); }

    // Pages loaded and contents put in place so far.
    int shown() { return preview().loadsStarted() + preview().updatesStarted(); }
    // Waits until the page or content number `count` is there.
    void waitForShown(int count) {
        if (!waitUntil([&] { return shown() >= count && preview().didInitialLoad && !preview().isLoadingContent; },
                       120))
            fail("a page did not load");
    }

private:
    AppBus bus_;
    std::shared_ptr<DocumentViewFactory> views_;
    QWidget window_;
    DetailPane* pane_ = nullptr;
};

// The refresh floor: the same page made and loaded on a bare preview page of the engine.
class BarePage {
public:
    BarePage() {
        webengine::Engine* engine = WebEngineLoader::engine();
        if (!engine) fail("the web engine did not start");
        page_ = engine->makePreviewPage(&window_);
        page_->onLoaded = [this](quint64 id) { loaded_ = id; };
        page_->view()->resize(1000, 760);
        window_.resize(1000, 760);
        window_.show();
        settle();
    }
    double load(const PreviewPageRequest& request) {
        const auto start = Clock::now();
        const quint64 id = page_->load(makePreviewPage(request));
        if (!waitUntil([&] { return loaded_ == id; }, 120)) fail("a bare page did not load");
        return millisecondsSince(start);
    }
    // The engine's bare content update: the body HTML set as the page's body, and laid out.
    double replaceBody(const std::string& bodyHTML) {
        const QString script = QStringLiteral("document.body.innerHTML=") +
                               QString::fromStdString(previewscripts::stringLiteral(bodyHTML)) +
                               QStringLiteral(";document.body.scrollHeight");
        bool done = false;
        const auto start = Clock::now();
        page_->runJavaScript(script, [&](const QVariant&) { done = true; });
        if (!waitUntil([&] { return done; }, 120)) fail("a bare content update did not end");
        return millisecondsSince(start);
    }

private:
    QWidget window_;
    std::unique_ptr<webengine::Page> page_;
    quint64 loaded_ = 0;
};

FilePath writeNote(const QString& folder, const QString& name, const std::string& text) {
    const QString path = folder + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) < 0) fail("cannot write a note");
    return FilePath::fromPath(path);
}

// The names a 100,000-note vault gives the preview: each note's name, its vault-relative path, and that path
// without its extension, lower-cased.
QSet<QString> vaultNames(int notes) {
    QSet<QString> names;
    names.reserve(notes * 3);
    for (int i = 0; i < notes; ++i) {
        const QString name = QStringLiteral("note %1 about things").arg(i, 6, 10, QLatin1Char('0'));
        const QString path = QStringLiteral("folder-%1/").arg(i % 100) + name;
        names << name << path + ".md" << path;
    }
    return names;
}

void privateHome(const QTemporaryDir& home) {
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit().constData(), 1);
}

// Child: the first preview of a fresh process, on the note at `path`; prints its milliseconds.
int firstPreview(int argc, char** argv, const QString& path) {
    QApplication app(argc, argv);
    WebEngineLoader webEngine;
    WorkspaceManager workspace(WorkspaceServices::production());
    if (!workspace.documentTabs().openFile(FilePath::fromPath(path))) fail("cannot open the note");
    Area area(workspace, true);
    if (WebEngineLoader::isStarted()) fail("the engine started before the first preview");
    const auto start = Clock::now();
    workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
    area.waitForShown(1);
    std::printf("%.1f\n", millisecondsSince(start));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 3 && std::string(argv[1]) == "--child-first-preview") return firstPreview(argc, argv, argv[2]);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    fs::path work = defaultRustWebWork();
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string corpus = mixedText(corpusText(rustWebVault(work), k1MB));
    const std::string text100KB = cutAtLineEnd(corpus, k100KB), text1MB = cutAtLineEnd(corpus, k1MB);

    QTemporaryDir home;
    if (!home.isValid()) fail("no temporary folder");
    privateHome(home);
    const QString folder = home.path() + "/notes";
    fs::create_directories(folder.toStdString());

    // First preview after launch, each in a fresh process.
    {
        const FilePath note = writeNote(folder, "first.md", text100KB);
        std::vector<double> runs;
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            child.start(QString::fromLocal8Bit(argv[0]), {"--child-first-preview", note.path()});
            if (!child.waitForFinished(300000) || child.exitCode() != 0) fail("the first-preview child failed");
            runs.push_back(child.readAllStandardOutput().trimmed().toDouble());
        }
        const double floor = bareRenderMs(text100KB), first = median(runs);
        std::printf("first preview after launch, 100 KB note: median %.0f ms (target <= 2000 ms%s); floor, the bare "
                    "cmark-gfm render: %.1f ms, ratio %.0f\n",
                    first, first <= 2000 ? "" : ", OVER", floor, first / floor);
    }

    QApplication app(argc, argv);
    WebEngineLoader webEngine;
    WorkspaceManager workspace(WorkspaceServices::production());

    // A changed note, shown: 100 KB for the time, 1 MB for the longest stall of the GUI thread.
    for (const bool large : {false, true}) {
        const std::string& text = large ? text1MB : text100KB;
        const FilePath note = writeNote(folder, large ? "changed-1MB.md" : "changed-100KB.md", text);
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        Area area(workspace, true);
        workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
        area.waitForShown(1);
        std::vector<double> shown, stalls;
        StallMeter meter;
        QString changed = workspace.documentTabs().currentFileText();
        for (int round = 0; round < rounds; ++round) {
            // Handed to the preview as the document area hands it over: the editor, the outline and the status bar
            // take their own turns with a change, which this does not time.
            changed += QStringLiteral("\nA line added, r\u00E9vis\u00E9e.\n");
            const int count = area.shown() + 1;
            const auto start = Clock::now();
            meter.start();
            area.area().preview()->setMarkdown(changed);
            area.waitForShown(count);
            stalls.push_back(meter.stop());
            shown.push_back(millisecondsSince(start));
        }
        // What the machine alone does to the timer: its longest gap over as long as all rounds, with nothing to do.
        double allRoundsMs = 0;
        for (double ms : shown) allRoundsMs += ms;
        meter.start();
        waitUntil([] { return false; }, allRoundsMs / 1000);
        const double idle = meter.stop();
        const double floor = bareRenderMs(text);
        if (!large) {
            std::printf("changed 100 KB note shown: median %.0f ms (target <= 500 ms%s); floor, the bare cmark-gfm "
                        "render: %.1f ms, ratio %.1f\n",
                        median(shown), median(shown) <= 500 ? "" : ", OVER", floor, median(shown) / floor);
        } else {
            const double longest = *std::max_element(stalls.begin(), stalls.end());
            std::printf("changed 1 MB note: longest GUI-thread stall %.0f ms, median of rounds %.0f ms (target <= 50 "
                        "ms%s); floor, the bare cmark-gfm render on the GUI thread: %.0f ms, ratio %.2f; the same timer "
                        "with nothing to do: longest gap %.0f ms; shown after %.0f ms\n",
                        longest, median(stalls), longest <= 50 ? "" : ", OVER", floor, longest / floor, idle,
                        median(shown));
        }
        workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
        workspace.documentTabs().closeDocument(*workspace.documentTabs().activeDocumentID());
        settle();
    }

    // In place: a change to the shown 100 KB note until the preview has settled, beside the engine's bare content
    // update of the same HTML, round by round; a line added at the end, and one added in the middle (which moves the
    // source lines of everything after it). The first change after the page's load replaces all of its content.
    for (const bool middle : {false, true}) {
        const FilePath note = writeNote(folder, middle ? "in-place-middle.md" : "in-place-end.md", text100KB);
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        Area area(workspace, true);
        workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
        area.waitForShown(1);
        BarePage floorPage;
        floorPage.load({.markdown = workspace.documentTabs().currentFileText(), .noteFile = note.path()});
        std::vector<double> settled, floors, ratios;
        QString changed = workspace.documentTabs().currentFileText();
        const qsizetype half = changed.indexOf(QStringLiteral("\n\n"), changed.size() / 2) + 2;
        for (int round = 0; round < rounds * 2; ++round) {
            const QString line = QStringLiteral("Another line, r\u00E9vis\u00E9e.\n\n");
            if (middle) changed.insert(half, line);
            else changed += QStringLiteral("\n") + line;
            const int updates = area.preview().updatesStarted() + 1;
            const auto start = Clock::now();
            area.area().preview()->setMarkdown(changed);
            if (!waitUntil([&] { return area.preview().updatesStarted() >= updates && !area.preview().isLoadingContent; },
                           120))
                fail("the content did not go in place");
            settled.push_back(millisecondsSince(start));
            const std::string body = markdown::withRefreshDisarmed(markdown::rewriteImageSources(
                markdown::renderMarkdownToHTML(changed.toStdString(), true), note.path().toStdString()));
            floors.push_back(floorPage.replaceBody(body));
            ratios.push_back(settled.back() / floors.back());
        }
        if (area.preview().loadsStarted() != 1) fail("a change to the note shown loaded a page");
        const double ratio = median(ratios), ms = median(settled);
        std::printf("in place, 100 KB note with a line added %s, until settled: median %.0f ms (target < 250 ms%s); "
                    "floor, the engine's bare content update of the same HTML: median %.0f ms; ratio %.2f (target <= "
                    "1.5%s)\n",
                    middle ? "in the middle" : "at the end", ms, ms < 250 ? "" : ", OVER", median(floors), ratio,
                    ratio <= 1.5 ? "" : ", OVER");
        workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
        workspace.documentTabs().closeDocument(*workspace.documentTabs().activeDocumentID());
        settle();
    }

    // Typing: 200 edits at the end of the 1 MB note, in edit mode, real preview against the stand-in.
    {
        const FilePath note = writeNote(folder, "typing.md", text1MB);
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        std::vector<double> real, standIn;
        for (int round = 0; round < 2; ++round) {
            for (const bool withPreview : {true, false}) {
                Area area(workspace, withPreview);
                if (withPreview) {
                    workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
                    area.waitForShown(1);
                }
                workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
                settle();
                QString text = workspace.documentTabs().currentFileText();
                for (int i = 0; i < 100; ++i) {
                    text += QChar(u'a' + i % 26);
                    const double ms = timedMs([&] {
                        workspace.documentTabs().setCurrentFileText(text);
                        settle();
                    });
                    (withPreview ? real : standIn).push_back(ms);
                }
            }
        }
        const double r = median(real), s = median(standIn);
        std::printf("typing 1 MB in edit mode: %.3f ms per edit with the preview, %.3f ms with the stand-in: "
                    "ratio %.2f (target <= 1.05)\n",
                    r, s, r / s);
        workspace.documentTabs().closeDocument(*workspace.documentTabs().activeDocumentID());
        settle();
    }

    // Refresh: switch to preview after an edit, and an outside change while shown, against the bare page.
    struct Case {
        const char* name;
        std::size_t bytes;
        bool names;
    };
    const QSet<QString> manyNames = vaultNames(100000);
    BarePage bare;
    for (const Case& c : {Case{"100 KB", k100KB, false}, Case{"1 MB", k1MB, false},
                          Case{"10 KB + 300,000 names", 10 * 1024, true}}) {
        const FilePath note =
            writeNote(folder, QStringLiteral("refresh-%1.md").arg(c.bytes), cutAtLineEnd(corpus, c.bytes));
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        Area area(workspace, true);
        const QSet<QString> names = c.names ? manyNames : QSet<QString>();
        area.area().preview()->setWikiFileNames(names);
        workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
        area.waitForShown(1);
        const auto request = [&] {
            return PreviewPageRequest{.markdown = workspace.documentTabs().currentFileText(),
                                      .noteFile = note.path(),
                                      .wikiFileNames = names};
        };
        std::vector<double> switchMs, outsideMs, floorMs, switchRatio, outsideRatio;
        for (int round = 0; round < rounds; ++round) {
            // After one edit in edit mode, the switch to preview.
            workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
            settle();
            workspace.documentTabs().setCurrentFileText(workspace.documentTabs().currentFileText() + "e");
            settle();
            int count = area.shown() + 1;
            const auto start = Clock::now();
            workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
            area.waitForShown(count);
            switchMs.push_back(millisecondsSince(start));
            const double floor1 = bare.load(request());

            // A change while the preview is shown.
            count = area.shown() + 1;
            const auto outside = Clock::now();
            workspace.documentTabs().setCurrentFileText(workspace.documentTabs().currentFileText() + "o");
            area.waitForShown(count);
            outsideMs.push_back(millisecondsSince(outside));
            const double floor2 = bare.load(request());
            floorMs.push_back(floor1);
            floorMs.push_back(floor2);
            switchRatio.push_back(switchMs.back() / floor1);
            outsideRatio.push_back(outsideMs.back() / floor2);
        }
        std::printf("refresh %s: switch to preview %.0f ms, outside change %.0f ms, floor %.0f ms: ratios %.2f and "
                    "%.2f (target <= 1.2)\n",
                    c.name, median(switchMs), median(outsideMs), median(floorMs), median(switchRatio),
                    median(outsideRatio));
        workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
        workspace.documentTabs().closeDocument(*workspace.documentTabs().activeDocumentID());
        settle();
    }
    return 0;
}
