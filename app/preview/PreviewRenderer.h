// Makes the preview's pages off the GUI thread: the note rendered with interactive links, its local images pointed
// at the image scheme, the page around it with the note names for broken-link marking and a fresh nonce. Rendering
// costs about a second of CPU per megabyte of note, which would stall the window on the GUI thread.
//
// One renderer per preview; it makes one page at a time, on a lane of the app's background work shared by every
// preview (the renderer's parser guards its memory arena itself, so renders elsewhere in the app may run at the
// same moment).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class BackgroundWork;

// What a preview page is made of.
struct PreviewPageRequest {
    QString markdown;
    std::optional<QString> noteFile;  // none for an untitled note
    double fontSize = 16;
    int extraTopInset = 0;
    bool dark = false;
    QSet<QString> wikiFileNames;  // lower-cased names and paths of the notes a wiki-link may lead to
};

// The page of a request, made on the calling thread.
QByteArray makePreviewPage(const PreviewPageRequest& request);

class PreviewRenderer {
public:
    // The pages are made on `background`, which outlives the renderer.
    explicit PreviewRenderer(BackgroundWork& background);
    ~PreviewRenderer();

    // Makes the page on the renderers' thread and hands it to `done` on the GUI thread, on a later turn, unless
    // `context` is gone by then.
    void render(PreviewPageRequest request, QObject* context, std::function<void(QByteArray page)> done);

    // The JSON of the last name set, kept between pages and used on the render thread only.
    struct NamesJSON;

private:
    BackgroundWork& background_;
    std::shared_ptr<NamesJSON> names_;
};

}  // namespace ombrel
