#include "app/shell/HelpActions.h"

#include "app/platform/Preferences.h"
#include "app/platform/SavePanel.h"
#include "app/shell/ParvaneAppDelegate.h"
#include "app/workspace/NoteText.h"
#include "app/workspace/WorkspaceManager.h"
#include "core/sys/DiagnosticLog.h"

#include <QFile>
#include <QMessageBox>
#include <QSaveFile>

#include <exception>

// The sample note is compiled into this static library; referencing its initializer keeps it linked in.
static void initSampleDocumentResource() { Q_INIT_RESOURCE(SampleDocument); }

namespace ombrel {
namespace {

void showAlert(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& information) {
    QMessageBox alert(icon, QString(), message, QMessageBox::Ok, parent);
    alert.setInformativeText(information);
    alert.exec();
}

// Replaces `path` only once the whole text is on disk; the reason when that fails.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

}  // namespace

HelpActions::HelpActions(ParvaneAppDelegate& delegate, WorkspaceManager& workspace, Preferences& preferences,
                         const MenuTargets& targets)
    : delegate_(delegate), workspace_(workspace), preferences_(preferences), targets_(targets) {}

QWidget* HelpActions::alertParent() const { return delegate_.mainWindow(); }

void HelpActions::openSupportPage() const {
    if (targets_.openURL) targets_.openURL(QUrl(QString::fromLatin1(kSupportURL)));
}

void HelpActions::showWelcome() const {
    QWidget* window = delegate_.mainWindow();
    if (!window) return;
    preferences_.setBool(QString::fromLatin1(kOnboardingCompletedKey), false);
    delegate_.presentOnboarding(window);
}

void HelpActions::startReindex() const {
    delegate_.reindexEmbeddings(QStringLiteral("manual"));
    showAlert(alertParent(), QMessageBox::Information, QStringLiteral("Reindexing started"),
              QStringLiteral("Ombrel is re-embedding your notes in the background. Open the exported diagnostic log "
                             "and filter for 'embedded' to watch progress, or wait ~30s for a vault of a few "
                             "hundred notes."));
}

void HelpActions::openSampleDocument() const {
    initSampleDocumentResource();
    QFile resource(QString::fromLatin1(kSampleDocumentResource));
    if (!resource.open(QIODevice::ReadOnly)) return;
    if (const std::optional<QString> text = decodeUtf8Strictly(resource.readAll())) workspace_.newDocument(*text);
}

void HelpActions::exportDiagnosticLog() const {
    std::string text;
    try {
        text = DiagnosticLog::exportText();
    } catch (const std::exception& error) {
        showAlert(alertParent(), QMessageBox::Critical, QStringLiteral("The diagnostic log couldn’t be exported."),
                  QString::fromUtf8(error.what()));
        return;
    }
    if (!targets_.makeTextSavePanel) return;
    const std::unique_ptr<SavePanel> panel = targets_.makeTextSavePanel(alertParent());
    const std::optional<FilePath> chosen = panel ? panel->run(QString::fromLatin1(kDiagnosticLogFileName)) : std::nullopt;
    if (!chosen || chosen->isEmpty()) return;
    if (const std::optional<QString> failure =
            writeAtomically(chosen->path(), QByteArray::fromStdString(text))) {
        showAlert(alertParent(), QMessageBox::Critical,
                  QStringLiteral("The file “%1” couldn’t be saved.").arg(chosen->fileName()), *failure);
    }
}

}  // namespace ombrel
