#include "app/platform/OpenPanel.h"

#include "app/platform/SavePanel.h"

#include <QFileDialog>
#include <QFileInfo>

namespace ombrel {
namespace {

// Qt's dialog chooses either files or folders. This one enters a folder on a double click, as usual, but
// takes the selected folder when Open is pressed.
class FileOrFolderDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.first()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

std::optional<FilePath> FileDialogOpenPanel::run(const std::optional<FilePath>& folder) {
    FileOrFolderDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Markdown and text (*.md *.markdown *.mdown *.mkd *.mkdn *.mdwn *.mdx "
                                        "*.txt *.text)"));
    // The dialog has no message line; its title carries the message instead.
    dialog.setWindowTitle(QString::fromUtf8(kMessage));
    dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(kPrompt));
    if (folder) dialog.setDirectory(folder->path());
    return runModalFileDialog(dialog);
}

}  // namespace ombrel
