#include "app/shell/MenuTargets.h"

#include "app/platform/SavePanel.h"
#include "app/ui/DocumentExporter.h"

namespace ombrel {

// The app delegate answers "Auto-Link Vault…" with its Auto-Link window.
MenuTargets MenuTargets::production(QWidget* window, std::shared_ptr<DocumentExporter> exporter) {
    MenuTargets targets;
    targets.exporter = std::move(exporter);
    targets.autoLinkPanel = true;
    targets.textSavePanel =
        std::make_shared<FileDialogSavePanel>(window, QStringLiteral("Text files (*.txt)"), QStringLiteral("txt"));
    return targets;
}

}  // namespace ombrel
