// "Export as PDF…", "Print…" and the editor's print command: the workspace's active document, with the text the
// editor holds right now, through a new PDFExporter per command at the editor's font size.
#pragma once

#include "app/preview/PDFExporter.h"
#include "app/ui/DocumentExporter.h"

namespace ombrel {

class WorkspaceManager;

class ActiveDocumentExporter final : public DocumentExporter {
public:
    ActiveDocumentExporter(WorkspaceManager& workspace, PDFExporterServices services);

    void exportPDF() override;
    void printDocument() override;

private:
    template <typename Run>
    void withActiveDocument(Run run);

    WorkspaceManager& workspace_;
    PDFExporterServices services_;
};

}  // namespace ombrel
