#include "app/preview/ActiveDocumentExporter.h"

#include "app/ui/Theme.h"
#include "app/workspace/WorkspaceManager.h"

namespace ombrel {

ActiveDocumentExporter::ActiveDocumentExporter(WorkspaceManager& workspace, PDFExporterServices services)
    : workspace_(workspace), services_(std::move(services)) {}

template <typename Run>
void ActiveDocumentExporter::withActiveDocument(Run run) {
    if (!workspace_.activeDocumentID()) return;
    // Text typed but not yet handed over belongs to what the user sees.
    workspace_.flushEditorBuffer();
    run(*new PDFExporter(services_), workspace_.currentFileText(), workspace_.currentFileURL(),
        Theme::editorFontSize(*workspace_.services().preferences));
}

void ActiveDocumentExporter::exportPDF() {
    withActiveDocument([](PDFExporter& exporter, const QString& text, const std::optional<FilePath>& file,
                          double fontSize) { exporter.exportPDF(text, file, fontSize); });
}

void ActiveDocumentExporter::printDocument() {
    withActiveDocument([](PDFExporter& exporter, const QString& text, const std::optional<FilePath>& file,
                          double fontSize) { exporter.print(text, file, fontSize); });
}

}  // namespace ombrel
