// What the Help menu's items do: the support page, the welcome sheet again, a manual embedding pass, the
// sample note, and the diagnostic log's export. None reports a failure to its caller.
#pragma once

#include "app/shell/MenuTargets.h"

#include <QString>

namespace ombrel {

class ParvaneAppDelegate;
class Preferences;
class WorkspaceManager;

class HelpActions {
public:
    static constexpr const char* kSupportURL = "https://ombrel.app/support";
    static constexpr const char* kSampleDocumentResource = ":/demo.md";
    static constexpr const char* kDiagnosticLogFileName = "Parvane-Diagnostic-Log.txt";
    static constexpr const char* kOnboardingCompletedKey = "ombrel.hasCompletedOnboarding.v1";

    HelpActions(ParvaneAppDelegate& delegate, WorkspaceManager& workspace, Preferences& preferences,
                const MenuTargets& targets);

    // "Ombrel Help".
    void openSupportPage() const;
    // "Show Welcome…": without a main window nothing happens and the onboarding flag stays.
    void showWelcome() const;
    // "Reindex Embeddings": the pass starts in the background, then the "Reindexing started" alert shows.
    void startReindex() const;
    // "Sample Document": the bundled sample note as a new untitled tab.
    void openSampleDocument() const;
    // "Export Diagnostic Log…": asks where, then writes the export text atomically; a failed write shows
    // the system's error.
    void exportDiagnosticLog() const;

private:
    QWidget* alertParent() const;

    ParvaneAppDelegate& delegate_;
    WorkspaceManager& workspace_;
    Preferences& preferences_;
    MenuTargets targets_;
};

}  // namespace ombrel
