#include "app/preview/PreviewRenderer.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/TraceLog.h"
#include "app/preview/MarkdownHTML.h"
#include "app/preview/PreviewScripts.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/PageTexts.h"

#include <stop_token>
#include <string>
#include <vector>

namespace ombrel {

// The names change with the index, not with the text: one JSON text per name set.
struct PreviewRenderer::NamesJSON {
    std::optional<QSet<QString>> names;
    std::string json;

    const std::string& of(const QSet<QString>& current) {
        if (!names || *names != current) {
            std::vector<std::string> list;
            list.reserve(std::size_t(current.size()));
            for (const QString& name : current) list.push_back(toStdString(name));
            json = markdown::knownFilesJSON(list);
            names = current;
        }
        return json;
    }
};

namespace {

using markdown::RenderStop;

// The note's HTML with its local images pointed at the image scheme; none when the render was stopped.
std::optional<std::string> bodyOf(const QString& text, const std::optional<QString>& file, bool interactiveLinks,
                                  const RenderStop& stopped) {
    std::optional<std::string> html = markdown::renderMarkdownToHTML(toStdString(text), interactiveLinks, stopped);
    if (!html || stopped()) return std::nullopt;
    std::optional<std::string> noteFile;
    if (file) noteFile = toStdString(*file);
    return markdown::rewriteImageSources(*html, noteFile);
}

// The includes a page of this body carries: each one the body needs and whose library files are there.
unsigned includesOf(std::string_view body, bool dark) {
    using namespace pageincludes;
    const markdown::LibraryFiles& present = presentWebLibraries();
    unsigned includes = 0;
    if (!markdown::mathScripts(body, present, "").empty()) includes |= kMath;
    if (!markdown::tableCopyScriptHTML(body, "").empty()) includes |= kTable;
    if (!markdown::mermaidScripts(body, present, "", dark).empty()) includes |= kMermaid;
    if (!markdown::codeHighlightAssetsHTML(body, present, "", dark).empty()) includes |= kCode;
    return includes;
}

std::optional<PreviewContent> contentOf(const PreviewPageRequest& request, PreviewRenderer::NamesJSON& names,
                                        const RenderStop& stopped) {
    const std::optional<std::string> body = bodyOf(request.markdown, request.noteFile, true, stopped);
    if (!body) return std::nullopt;
    PreviewContent content;
    const unsigned includes = includesOf(*body, request.dark);
    if (request.inPlaceOver && (includes & ~*request.inPlaceOver) == 0) {
        // The page does to its content what it does to a page's: a meta refresh stays text.
        content.update = toQByteArray(previewscripts::contentScript(
            markdown::withRefreshDisarmed(*body), request.withNames ? &names.of(request.wikiFileNames) : nullptr,
            request.extraTopInset));
        return content;
    }
    const std::string& namesJSON = names.of(request.wikiFileNames);
    if (stopped()) return std::nullopt;
    content.nonce = pageNonce();
    content.includes = includes;
    content.page = toQByteArray(markdown::previewPageHTML({.bodyHTML = *body,
                                                            .fontSize = request.fontSize,
                                                            .extraTopInset = double(request.extraTopInset),
                                                            .knownFilesJSON = namesJSON,
                                                            .dark = request.dark,
                                                            .nonce = toStdString(content.nonce),
                                                            .libraries = &presentWebLibraries()}));
    return content;
}

std::optional<QByteArray> printPageOf(const PrintPageRequest& request, const RenderStop& stopped) {
    const std::optional<std::string> body = bodyOf(request.markdown, request.noteFile, false, stopped);
    if (!body) return std::nullopt;
    return toQByteArray(markdown::printPageHTML(*body, request.fontSize, toStdString(pageNonce()),
                                                presentWebLibraries()));
}

const RenderStop kNeverStopped = [] { return false; };

}  // namespace

QByteArray makePreviewPage(const PreviewPageRequest& request) {
    PreviewRenderer::NamesJSON names;
    PreviewPageRequest whole = request;
    whole.inPlaceOver.reset();
    return contentOf(whole, names, kNeverStopped)->page;
}

QByteArray makePrintPage(const PrintPageRequest& request) { return *printPageOf(request, kNeverStopped); }

PreviewRenderer::PreviewRenderer(BackgroundWork& background)
    : background_(background), names_(std::make_shared<NamesJSON>()), progress_(std::make_shared<Progress>()) {
    // Looked up here, on the GUI thread, before a render thread reads it.
    presentWebLibraries();
}

PreviewRenderer::~PreviewRenderer() = default;

BackgroundWork::Lane& PreviewRenderer::lane(BackgroundWork& background) {
    // A page's result is of no use once the app quits, and a render inside the parser's last steps sees no stop
    // for seconds: the quit lets it go.
    return background.lane(QStringLiteral("preview pages"), 1, false, BackgroundWork::AtStop::letGo);
}

template <typename Make, typename Done>
void PreviewRenderer::start(QObject* context, Make make, Done done) {
    lane(background_).start(context, [make = std::move(make), done = std::move(done),
                                      progress = progress_](const BackgroundWork::Courier& courier) {
        ++progress->started;
        courier.deliver([] { TraceLog::line(QStringLiteral("Preview page render started")); });
        // The quit stops the background work: the render ends at its next step instead of holding the quit up.
        const std::stop_token stop = courier.stopToken();
        auto result = make([&stop] { return stop.stop_requested(); });
        if (!result) {
            ++progress->stopped;
            return;
        }
        ++progress->made;
        courier.deliver([done, made = std::move(*result)]() mutable { done(std::move(made)); });
    });
}

void PreviewRenderer::render(PreviewPageRequest request, QObject* context, std::function<void(PreviewContent)> done) {
    start(
        context,
        [request = std::move(request), names = names_](const RenderStop& stopped) {
            return contentOf(request, *names, stopped);
        },
        std::move(done));
}

void PreviewRenderer::renderPrintPage(PrintPageRequest request, QObject* context,
                                      std::function<void(QByteArray)> done) {
    start(
        context, [request = std::move(request)](const RenderStop& stopped) { return printPageOf(request, stopped); },
        std::move(done));
}

}  // namespace ombrel
