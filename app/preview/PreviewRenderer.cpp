#include "app/preview/PreviewRenderer.h"

#include "app/platform/CoreConversions.h"
#include "app/preview/MarkdownHTML.h"
#include "app/preview/WebLibraries.h"
#include "app/preview/markdown/LocalImageSources.h"
#include "app/preview/markdown/MarkdownRenderer.h"
#include "app/preview/markdown/PageTexts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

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

// One thread for every preview, made with the application and ended with it (which waits for a page on its way).
QThreadPool& renderThread() {
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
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

PreviewRenderer::PreviewRenderer() : names_(std::make_shared<NamesJSON>()) {
    // Looked up here, on the GUI thread, before a render thread reads it.
    presentWebLibraries();
}

PreviewRenderer::~PreviewRenderer() = default;

void PreviewRenderer::render(PreviewPageRequest request, QObject* context, std::function<void(QByteArray)> done) {
    renderThread().start([request = std::move(request), names = names_, context = QPointer<QObject>(context),
                          done = std::move(done)]() mutable {
        QByteArray page = pageOf(request, names->of(request.wikiFileNames));
        // None once the application is being torn down, which waits for this thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [context, done = std::move(done), page = std::move(page)]() mutable {
                if (context) done(std::move(page));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ombrel
