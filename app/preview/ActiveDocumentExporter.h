// "Export as PDF…", "Print…" and the editor's print command: the active one of the open documents, with the
// text the editor holds right now, through a new PDFExporter per command at the editor's font size, made on the
// background work the previews make their pages on. It goes at the quit, and with it the run under way.
#pragma once

#include "app/preview/PDFExporter.h"
#include "app/ui/DocumentExporter.h"

namespace ombrel {

class DocumentTabs;
class Preferences;

class ActiveDocumentExporter final : public DocumentExporter {
public:
  ActiveDocumentExporter(DocumentTabs& documents, Preferences& preferences, BackgroundWork& background,
                         PDFExporterServices services);
  // The app quits: an export or print still under way is cancelled, and the log says so.
  ~ActiveDocumentExporter() override;

  void exportPDF() override;
  void printDocument() override;

private:
    template <typename Run>
    void withActiveDocument(Run run);

    DocumentTabs& documents_;
    Preferences& preferences_;
    BackgroundWork& background_;
    PDFExporterServices services_;
};

}  // namespace ombrel
