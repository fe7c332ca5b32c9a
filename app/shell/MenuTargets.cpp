#include "app/shell/MenuTargets.h"

#include "app/platform/SavePanel.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace ombrel {
namespace {

// Qt's own file dialog, like the note save panel, offering plain-text files only.
class TextFileSavePanel final : public SavePanel {
public:
    explicit TextFileSavePanel(QWidget* parent) : parent_(parent) {}

    std::optional<FilePath> run(const QString& proposedFileName) override {
        QFileDialog dialog(parent_);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(proposedFileName);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return FilePath::fromPath(dialog.selectedFiles().first());
    }

private:
    QWidget* parent_;
};

}  // namespace

// PDF export, printing and the Auto-Link panel join here when the preview and the navigation panels land.
MenuTargets MenuTargets::production() {
    MenuTargets targets;
    targets.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    targets.makeTextSavePanel = [](QWidget* parent) { return std::make_unique<TextFileSavePanel>(parent); };
    return targets;
}

}  // namespace ombrel
