// The modal panels of the first-run cards: pick one folder (the message as the window title, the prompt as the
// accept button's label), or one Markdown file.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace ombrel {

class FolderPanel {
public:
    struct Request {
        QString prompt;
        QString message;
        bool canCreateFolders = false;
    };

    virtual ~FolderPanel() = default;
    // The chosen folder, or none when the user cancelled.
    virtual std::optional<FilePath> chooseFolder(const Request& request) = 0;
    // One file of the "Markdown (*.md)" filter, or none.
    virtual std::optional<FilePath> chooseMarkdownFile() = 0;
};

// Qt's own file dialog in directory mode (or file mode), over `parent`.
class FileDialogFolderPanel final : public FolderPanel {
public:
    explicit FileDialogFolderPanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<FilePath> chooseFolder(const Request& request) override;
    std::optional<FilePath> chooseMarkdownFile() override;

private:
    QWidget* parent_;
};

}  // namespace ombrel
