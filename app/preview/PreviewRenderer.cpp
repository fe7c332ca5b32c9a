#include "app/preview/PreviewRenderer.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/MarkdownHTML.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/PageTexts.h"

#include "app/platform/BackgroundWork.h"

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

// One thread for every preview: the name set's JSON is kept between pages for the thread alone.
BackgroundWork::Lane& renderThread(BackgroundWork& background) {
    return background.lane(QStringLiteral("preview pages"), 1);
}

QByteArray pageOf(const PreviewPageRequest& request, const std::string& namesJSON) {
    std::optional<std::string> noteFile;
    if (request.noteFile) noteFile = toStdString(*request.noteFile);
    const std::string body =
        markdown::rewriteImageSources(markdown::renderMarkdownToHTML(toStdString(request.markdown), true), noteFile);
    const std::string nonce = toStdString(pageNonce());
    return toQByteArray(markdown::previewPageHTML({.bodyHTML = body,
                                                   .fontSize = request.fontSize,
                                                   .extraTopInset = double(request.extraTopInset),
                                                   .knownFilesJSON = namesJSON,
                                                   .dark = request.dark,
                                                   .nonce = nonce,
                                                   .libraries = &presentWebLibraries()}));
}

}  // namespace

QByteArray makePreviewPage(const PreviewPageRequest& request) {
    PreviewRenderer::NamesJSON names;
    return pageOf(request, names.of(request.wikiFileNames));
}

PreviewRenderer::PreviewRenderer(BackgroundWork& background)
    : background_(background), names_(std::make_shared<NamesJSON>()) {
    // Looked up here, on the GUI thread, before a render thread reads it.
    presentWebLibraries();
}

PreviewRenderer::~PreviewRenderer() = default;

void PreviewRenderer::render(PreviewPageRequest request, QObject* context, std::function<void(QByteArray)> done) {
    renderThread(background_).run(
        context,
        [request = std::move(request), names = names_] { return pageOf(request, names->of(request.wikiFileNames)); },
        std::move(done));
}

}  // namespace ombrel
