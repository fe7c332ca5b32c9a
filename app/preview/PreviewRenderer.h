// Makes the preview's pages, and the print pages of PDF export and printing, off the GUI thread: the note rendered
// (with interactive links for the preview), its local images pointed at the image scheme, the page around it with
// the note names for broken-link marking and a fresh nonce. Rendering costs about a second of CPU per megabyte of
// note, which would stall the window on the GUI thread.
//
// A later render of the note a preview page already shows, in the same appearance, is made into the content that
// page takes in place (PreviewContent::update) instead of a whole page, unless it needs a web library the page did
// not load.
//
// Every page is made on one lane of the app's background work, one at a time, shared by every preview and exporter
// (the renderer's parser guards its memory arena itself, so renders elsewhere in the app may run at the same moment).
// A render stops between its steps once the background work is stopped (the quit), and hands nothing back then; one
// still running a moment later is let go (BackgroundWork::AtStop::letGo): it holds its request by value and what
// else it uses shared.
#pragma once

#include "app/platform/BackgroundWork.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

// The web libraries a preview page brings in when its note needs them, as bits.
namespace pageincludes {
inline constexpr unsigned kMath = 1, kTable = 2, kMermaid = 4, kCode = 8;
}

// What a preview page is made of.
struct PreviewPageRequest {
    QString markdown;
    std::optional<QString> noteFile;  // none for an untitled note
    double fontSize = 16;
    int extraTopInset = 0;
    bool dark = false;
    QSet<QString> wikiFileNames;  // lower-cased names and paths of the notes a wiki-link may lead to
    // The includes of the page shown, when the note may go into it in place; none: a whole page.
    std::optional<unsigned> inPlaceOver;
    // In place: whether the page gets `wikiFileNames` as its known names, or keeps its own.
    bool withNames = true;
};

// A render for the preview: a whole page to load, or the content the page shown takes in place.
struct PreviewContent {
    QByteArray page;        // a whole page; empty when in place
    QString nonce;          // the page's nonce
    unsigned includes = 0;  // the includes the page carries (pageincludes)
    QByteArray update;      // in place: the script that hands the page its new content (previewscripts::contentScript)
    bool inPlace() const { return page.isEmpty(); }
};

// What a print page is made of: the note without interactive links, always light.
struct PrintPageRequest {
    QString markdown;
    std::optional<QString> noteFile;
    double fontSize = 16;
};

// The whole page of a request, made on the calling thread (the request's in-place part is not looked at).
QByteArray makePreviewPage(const PreviewPageRequest& request);
QByteArray makePrintPage(const PrintPageRequest& request);

class PreviewRenderer {
public:
    // The pages are made on `background`, which outlives the renderer.
    explicit PreviewRenderer(BackgroundWork& background);
    ~PreviewRenderer();

    // Makes the content on the renderers' lane and hands it to `done` on the GUI thread, on a later turn, unless
    // `context` is gone or the background work has stopped by then.
    void render(PreviewPageRequest request, QObject* context, std::function<void(PreviewContent)> done);
    void renderPrintPage(PrintPageRequest request, QObject* context, std::function<void(QByteArray page)> done);

    // The lane every page is made on, one at a time.
    static BackgroundWork::Lane& lane(BackgroundWork& background);

    // How this renderer's renders went, counted on their thread: for the tests and the bench.
    struct Progress {
        std::atomic<int> started{0};
        std::atomic<int> made{0};
        std::atomic<int> stopped{0};  // ended between two steps by a stop
    };
    std::shared_ptr<const Progress> progress() const { return progress_; }

    // The JSON of the last name set, kept between pages and used on the render thread only.
    struct NamesJSON;

private:
    template <typename Make, typename Done>
    void start(QObject* context, Make make, Done done);

    BackgroundWork& background_;
    std::shared_ptr<NamesJSON> names_;
    std::shared_ptr<Progress> progress_;
};

}  // namespace ombrel
