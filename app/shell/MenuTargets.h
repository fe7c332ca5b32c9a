// What the menu bar reaches outside the shell. A seam left empty keeps its items disabled until the subsystem that
// carries them out is wired in; tests pass recorders.
#pragma once

#include <memory>

class QWidget;

namespace ombrel {

class DocumentExporter;
class SavePanel;

struct MenuTargets {
    std::shared_ptr<DocumentExporter> exporter;  // none: "Export as PDF…" and "Print…" stay disabled
    // False: "Auto-Link Vault…" stays disabled; true: choosing it emits MainMenu::autoLinkPanelRequested.
    bool autoLinkPanel = false;
    // Asks where "Export Diagnostic Log…" saves its plain-text file.
    std::shared_ptr<SavePanel> textSavePanel;

    // The app's own: plain-text save panels over `window`; the exporter is whatever the preview registered.
    static MenuTargets production(QWidget* window, std::shared_ptr<DocumentExporter> exporter);
};

}  // namespace ombrel
