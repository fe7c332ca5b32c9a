/*
 * Carries out the Help menu's commands. The methods are independent and can run in any order; they
 * share just the workspace, the menu targets and the window their boxes show over. Those boxes are
 * modal, so a method that shows one returns only after the user has closed it.
 */
#include "app/shell/HelpActions.h"

#include "app/settings/ProductLinks.h"

#include "app/platform/CoreConversions.h"
#include "app/platform/FileWriting.h"
#include "app/platform/SavePanel.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

#include <exception>

// The sample note is compiled into this static library; referencing its initializer keeps it linked in.
static void initSampleDocumentResource() { Q_INIT_RESOURCE(SampleDocument); }

namespace ombrel {
namespace {

// exec() runs its own event loop until the alert is closed, so timers and queued calls still run
// meanwhile. A null parent gives a free-standing alert, as happens once the window behind the
// QPointer is destroyed.
void showAlert(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& information) {
    QMessageBox alert(icon, QString(), message, QMessageBox::Ok, parent);
    alert.setInformativeText(information);
    alert.exec();
}

}  // namespace

// The targets are copied, so a save panel put into the caller's struct later is not seen here. The
// workspace is held by reference and must outlive this object.
HelpActions::HelpActions(WorkspaceManager& workspace, const MenuTargets& targets, QWidget* window)
    : workspace_(workspace), targets_(targets), window_(window) {}

void HelpActions::openSupportPage() const { QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductLinks::kSupportPageURL))); }

void HelpActions::startReindex() const {
    // Comes before the alert, which blocks: the other way round, the pass would wait for the user
    // to press OK.
    workspace_.indexDriver().reindexEmbeddings(QStringLiteral("manual"));
    showAlert(window_, QMessageBox::Information, QStringLiteral("Reindexing started"),
              QStringLiteral("Ombrel is re-embedding your notes in the background. Open the exported diagnostic log "
                             "and filter for 'embedded' to watch progress, or wait ~30s for a vault of a few "
                             "hundred notes."));
}

void HelpActions::openSampleDocument() const {
    // Has to run before the file is opened, as it registers the resource that holds the path. The
    // helper stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
    initSampleDocumentResource();
    QFile resource(QString::fromLatin1(kSampleDocumentResource));
    if (!resource.open(QIODevice::ReadOnly)) return;
    // Bytes the strict decoder refuses open no tab at all.
    if (const std::optional<QString> text = decodeUtf8Strictly(resource.readAll()))
        workspace_.documentTabs().newDocument(*text);
}

void HelpActions::exportDiagnosticLog() const {
    std::string text;
    try {
        // The text is fetched before the user is asked for a place, so a failure shows up first,
        // and entries logged while the panel is open are not in the file.
        text = DiagnosticLog::exportText();
    } catch (const std::exception& error) {
        showAlert(window_, QMessageBox::Critical, QStringLiteral("The diagnostic log couldn’t be exported."),
                  QString::fromUtf8(error.what()));
        return;
    }
    if (!targets_.textSavePanel) return;
    const std::optional<FilePath> chosen = targets_.textSavePanel->run(QString::fromLatin1(kDiagnosticLogFileName));
    // No choice and an empty path both end the export without an alert.
    if (!chosen || chosen->isEmpty()) return;
    // The result is the error text, so a value means failure and an empty optional means the file
    // was written.
    if (const std::optional<QString> failure = replaceFileAtomically(chosen->path(), toQByteArray(text))) {
        showAlert(window_, QMessageBox::Critical,
                  QStringLiteral("The file “%1” couldn’t be saved.").arg(chosen->fileName()), *failure);
    }
}

void HelpActions::showAbout() const {
    QMessageBox::about(window_, QStringLiteral("About Ombrel"),
                       QStringLiteral("<h3>Ombrel</h3><p>Version %1</p>").arg(QStringLiteral(OMBREL_VERSION)));
}

}  // namespace ombrel
