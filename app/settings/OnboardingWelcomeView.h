// The welcome screen that fills the sidebar while the workspace is empty: scan an existing folder (its Markdown
// files are counted first, and a result dialog offers to add it), create a new vault, open a single file, or start
// with a blank note.
#pragma once

#include "app/platform/FilePath.h"
#include "app/settings/SettingsServices.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class QAbstractButton;

namespace ombrel {

class PulsingSymbol;

struct ScanResult {
    QUuid id;  // new for every scan, so every scan shows a new dialog
    QString folder;
    QStringList markdownFiles;  // in scan order, at most kScanLimit
};

class OnboardingWelcomeView final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kScanLimit = 5000;

    // One entry of a folder listing: links are never folders here, so the scan never follows one.
    struct Entry {
        QString path;
        bool isFolder = false;
    };
    // A folder's entries without hidden ones, sorted by name; none when it cannot be listed.
    using Lister = std::function<std::optional<QList<Entry>>(const QString& folder)>;
    static std::optional<QList<Entry>> listFolder(const QString& folder);

    // The Markdown files under `root`, depth first, skipping dot-named subfolders and the usual build and package
    // folders (the root too), stopping at kScanLimit files.
    static QStringList scanFolder(const QString& root, const Lister& lister = &listFolder);

    explicit OnboardingWelcomeView(SettingsServices services, QWidget* parent = nullptr);

    void pickFolderToScan();
    void createNewVault();
    void openSingleFile();
    // The result dialog of the last scan while it is open.
    QDialog* scanResultSheet() const { return sheet_; }
    bool isScanning() const { return scanning_; }
    QList<QAbstractButton*> cards() const { return cards_; }

signals:
    void scanResultShown(QDialog* sheet);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showResult(ScanResult result);

    SettingsServices services_;
    PulsingSymbol* sparkle_;
    QList<QAbstractButton*> cards_;
    QPointer<QDialog> sheet_;
    bool scanning_ = false;
};

class ScanResultSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreviewCount = 6;

    ScanResultSheet(ScanResult result, LocationList* locations, QWidget* parent = nullptr);
    const ScanResult& result() const { return result_; }
    void addFolder();

private:
    ScanResult result_;
    LocationList* locations_;
};

}  // namespace ombrel
