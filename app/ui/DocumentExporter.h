// The seam through which the menus export or print the active document; the preview carries both out. While
// nothing is registered, "Export as PDF…" and "Print…" stay disabled.
#pragma once

namespace ombrel {

class DocumentExporter {
public:
    virtual ~DocumentExporter() = default;
    // Both act on the workspace's active document and report their own failures.
    virtual void exportPDF() = 0;
    virtual void printDocument() = 0;
};

}  // namespace ombrel
