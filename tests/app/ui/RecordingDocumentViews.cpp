/*
 * Keeps typed text back in the editor until a flush hands it over, and fills a view factory with
 * creators that note the newest view of each kind in one shared record.
 */
#include "tests/app/ui/RecordingDocumentViews.h"

namespace ombrel::test {

void RecordingEditorView::setText(const QString& value) {
    if (!pending) text = value;  // typing not yet handed over is kept, as a real editor keeps it
}

void RecordingEditorView::flushPendingText() {
    if (!pending) return;
    // Emptied before the signal goes out, so a slot that calls setText or flushes again finds
    // nothing pending.
    text = *std::exchange(pending, std::nullopt);
    emit textEdited(text);
}

void registerRecordingViews(DocumentViewFactory& factory, std::shared_ptr<RecordedViews> made) {
    factory.registerEditor([made](const DocumentViewContext&, QWidget* parent) {
        return made->editor = new RecordingEditorView(parent);
    });
    factory.registerPreview([made](const DocumentViewContext&, QWidget* parent) {
        return made->preview = new RecordingPreviewView(parent);
    });
    factory.registerOutlinePanel([made](const DocumentViewContext&, QWidget* parent) {
        return made->outline = new RecordingOutlinePanel(parent);
    });
}

}  // namespace ombrel::test
