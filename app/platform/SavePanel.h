// The modal panel that asks where to save a Markdown document.
#pragma once

#include "app/platform/FilePath.h"

#include <QString>

#include <optional>

class QFileDialog;
class QWidget;

namespace ombrel {

// Runs a configured file dialog application-modally: the first chosen path, or none when it was cancelled.
std::optional<FilePath> runModalFileDialog(QFileDialog& dialog);

class SavePanel {
public:
    virtual ~SavePanel() = default;
    // Runs modally in `folder` (none: Qt's choice), proposing `proposedFileName`; the chosen path, or none when
    // the user cancelled.
    virtual std::optional<FilePath> run(const QString& proposedFileName,
                                        const std::optional<FilePath>& folder = std::nullopt) = 0;
};

// Qt's own (non-native) file dialog, so it behaves the same on every desktop and under test. It offers notes
// unless told otherwise.
class FileDialogSavePanel final : public SavePanel {
public:
    explicit FileDialogSavePanel(QWidget* parent = nullptr, QString nameFilter = markdownNameFilter(),
                                 QString defaultSuffix = QStringLiteral("md"))
        : parent_(parent), nameFilter_(std::move(nameFilter)), defaultSuffix_(std::move(defaultSuffix)) {}
    std::optional<FilePath> run(const QString& proposedFileName,
                                const std::optional<FilePath>& folder = std::nullopt) override;

    // "Markdown (*.md *.markdown ...)": the note types the panels offer.
    static QString markdownNameFilter();

private:
    QWidget* parent_;
    QString nameFilter_;
    QString defaultSuffix_;
};

}  // namespace ombrel
