// The modal panel that picks a note file to open or a folder to add to the sidebar.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>

#include <optional>

class QWidget;

namespace ombrel {

class OpenPanel {
public:
    static constexpr const char* kMessage = "Choose a file to open or a folder to add to your sidebar";
    static constexpr const char* kPrompt = "Open";

    virtual ~OpenPanel() = default;
    // Runs modally, showing `folder` first (none: Qt's choice); the one chosen file or folder, or none when the
    // user cancelled.
    virtual std::optional<FilePath> run(const std::optional<FilePath>& folder) = 0;
};

// Qt's own file dialog: note files and folders are both selectable, and new folders can be made in it.
class FileDialogOpenPanel final : public OpenPanel {
public:
    explicit FileDialogOpenPanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<FilePath> run(const std::optional<FilePath>& folder) override;

private:
    QWidget* parent_;
};

}  // namespace ombrel
