// What the Help menu's items do: the support page, a manual embedding pass, the sample note, the diagnostic log's
// export and the About box. ("Show Welcome…" asks the app delegate, which owns the sheet.) None reports a failure to
// its caller.
#pragma once

#include "app/shell/MenuTargets.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace ombrel {

class WorkspaceManager;

class HelpActions {
public:
    static constexpr const char* kSampleDocumentResource = ":/demo.md";
    static constexpr const char* kDiagnosticLogFileName = "Ombrel-Diagnostic-Log.txt";
    static constexpr const char* kOnboardingCompletedKey = "ombrel.hasCompletedOnboarding.v1";

    // Alerts and the About box show over `window`, when there is one.
    HelpActions(WorkspaceManager& workspace, const MenuTargets& targets, QWidget* window);

    // "Ombrel Help": the desktop's web browser.
    void openSupportPage() const;
    // "Reindex Embeddings": the pass starts in the background, then the "Reindexing started" alert shows.
    void startReindex() const;
    // "Sample Document": the bundled sample note as a new untitled tab.
    void openSampleDocument() const;
    // "Export Diagnostic Log…": asks where, then writes the export text atomically; a failed write shows
    // the system's error.
    void exportDiagnosticLog() const;
    // "About Ombrel": the standard About box with the app's name and version.
    void showAbout() const;

private:
    WorkspaceManager& workspace_;
    MenuTargets targets_;
    QPointer<QWidget> window_;
};

}  // namespace ombrel
