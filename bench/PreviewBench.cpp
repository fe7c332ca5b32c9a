// preview-bench [--work DIR] [--rounds N]
// The preview in the real document area, under the offscreen platform, on notes cut from render-bench's corpus
// (the mixed variant; rust-web-src, fetched into DIR, /tmp/ombrel-indexing-bench unless told). Prints, as ratios
// to floors measured in the same run:
//  - typing: 200 one-character edits at the end of a 1 MB note, handed to the workspace as the editor hands them,
//    in a shown document area in edit mode whose preview has loaded once: the median GUI time per edit until the
//    event loop is idle, against the same edits in a document area with the shell's stand-in preview. Target:
//    at most 1.05 (a hidden preview does nothing per keystroke).
//  - refresh: after one edit in edit mode, from the switch to preview until the new page has loaded (its page
//    script run), for a 100 KB and a 1 MB note and for a 10 KB note with the 300,000 names of a 100,000-note
//    vault; and the same for a change that arrives while the preview is shown. Floor: rendering the same text and
//    loading the same page text on a bare preview page of the same profile. Target: at most 1.2. The medians are
//    printed too (they should stay under 0.5 s at 100 KB and 2.5 s at 1 MB).
#include "app/preview/MarkdownHTML.h"
#include "app/preview/PreviewPage.h"
#include "app/preview/PreviewProfile.h"
#include "app/preview/PreviewView.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/PageTexts.h"
#include "app/shell/DetailPane.h"
#include "app/shell/DocumentArea.h"
#include "app/shell/ShellSeams.h"
#include "app/workspace/WorkspaceManager.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEngineView>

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
        pane_ = new DetailPane(workspace, views_, &window_);
        layout->addWidget(pane_);
        window_.resize(1000, 800);
        window_.show();
        settle();
    }
    DocumentArea& area() { return *pane_->documentArea(); }
    PreviewCoordinator& preview() { return static_cast<PreviewView*>(area().preview())->coordinator(); }

    // Waits for the page of load number `loads`.
    void waitForLoad(int loads) {
        if (!waitUntil([&] { return preview().loadsStarted() >= loads && preview().didInitialLoad &&
                                    !preview().isLoadingContent; },
                       120))
            fail("a page did not load");
    }

private:
    std::shared_ptr<DocumentViewFactory> views_;
    QWidget window_;
    DetailPane* pane_ = nullptr;
};

// The floor: the same text rendered and the same page text loaded on a bare page of the profile.
class BarePage {
public:
    BarePage() {
        page_ = new PreviewPage(PreviewPage::Kind::Preview, &view_);
        view_.setPage(page_);
        view_.resize(1000, 760);
        view_.show();
        settle();
    }
    double load(const QString& markdown, const QString& file, const std::string& knownJSON, double fontSize) {
        const auto start = Clock::now();
        const std::string html = renderMarkdownToHTML(markdown, true).toStdString();
        const std::string body = markdown::rewriteImageSources(html, file.toStdString());
        const std::string nonce = PreviewPage::newNonce().toStdString();
        const std::string page = markdown::previewPageHTML({.bodyHTML = body,
                                                            .fontSize = fontSize,
                                                            .knownFilesJSON = knownJSON,
                                                            .nonce = nonce,
                                                            .libraries = &presentWebLibraries()});
        bool loaded = false;
        const quint64 id = page_->loadPage(QByteArray::fromStdString(page));
        const auto connection = QObject::connect(page_, &PreviewPage::pageLoaded, page_,
                                                 [&](quint64 done) { loaded = loaded || done == id; });
        if (!waitUntil([&] { return loaded; }, 120)) fail("a bare page did not load");
        QObject::disconnect(connection);
        return millisecondsSince(start);
    }

private:
    QWebEngineView view_;
    PreviewPage* page_ = nullptr;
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

std::string knownJSON(const QSet<QString>& names) {
    std::vector<std::string> list;
    for (const QString& name : names) list.push_back(name.toStdString());
    return markdown::knownFilesJSON(list);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = defaultRustWebWork();
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--work") work = argv[i + 1];
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string corpus = mixedText(corpusText(rustWebVault(work), 1 << 20));

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QTemporaryDir home;
    if (!home.isValid()) fail("no temporary folder");
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit().constData(), 1);
    PreviewProfile::registerSchemes();
    QApplication app(argc, argv);
    PreviewProfile profile;
    WorkspaceManager workspace(WorkspaceServices::production());
    const QString folder = home.path() + "/notes";
    fs::create_directories(folder.toStdString());

    // Typing: 200 edits at the end of the 1 MB note, in edit mode, real preview against the stand-in.
    {
        const FilePath note = writeNote(folder, "typing.md", corpus);
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        std::vector<double> real, standIn;
        for (int round = 0; round < 2; ++round) {
            for (const bool withPreview : {true, false}) {
                Area area(workspace, withPreview);
                if (withPreview) {
                    workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
                    area.waitForLoad(1);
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
    const std::string manyJSON = knownJSON(manyNames);
    BarePage bare;
    for (const Case& c : {Case{"100 KB", 100 * 1024, false}, Case{"1 MB", 1 << 20, false},
                          Case{"10 KB + 300,000 names", 10 * 1024, true}}) {
        const std::string text = corpus.substr(0, corpus.rfind('\n', c.bytes) + 1);
        const FilePath note = writeNote(folder, QStringLiteral("refresh-%1.md").arg(c.bytes), text);
        if (!workspace.documentTabs().openFile(note)) fail("cannot open the note");
        Area area(workspace, true);
        const QSet<QString> names = c.names ? manyNames : QSet<QString>();
        const std::string& json = c.names ? manyJSON : knownJSON({});
        area.area().preview()->setWikiFileNames(names);
        workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
        area.waitForLoad(1);
        std::vector<double> switchMs, outsideMs, floorMs, switchRatio, outsideRatio;
        for (int round = 0; round < rounds; ++round) {
            // After one edit in edit mode, the switch to preview.
            workspace.documentTabs().setCurrentViewMode(ViewMode::edit);
            settle();
            workspace.documentTabs().setCurrentFileText(workspace.documentTabs().currentFileText() + "e");
            settle();
            int loads = area.preview().loadsStarted() + 1;
            const auto start = Clock::now();
            workspace.documentTabs().setCurrentViewMode(ViewMode::preview);
            area.waitForLoad(loads);
            switchMs.push_back(millisecondsSince(start));
            const double floor1 = bare.load(workspace.documentTabs().currentFileText(), note.path(), json, 16);

            // A change while the preview is shown.
            loads = area.preview().loadsStarted() + 1;
            const auto outside = Clock::now();
            workspace.documentTabs().setCurrentFileText(workspace.documentTabs().currentFileText() + "o");
            area.waitForLoad(loads);
            outsideMs.push_back(millisecondsSince(outside));
            const double floor2 = bare.load(workspace.documentTabs().currentFileText(), note.path(), json, 16);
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
