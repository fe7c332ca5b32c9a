// Watches the one file the document area shows, reads it after another program changed it and hands the
// new text to its owner (diskTextAdopted), unless the user has unsaved edits: then the local text wins and the
// change is only logged. No merge, no prompt.
//
// Everything runs on the main thread except the file reads, which run on the app's background work. Each read carries
// the file and the arm it was started for; a read that comes back after the watcher was armed again is
// dropped, so text of the previously shown file never reaches the next document.
#pragma once

#include "app/platform/FileMonitor.h"
#include "app/platform/FilePath.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class BackgroundWork;

class FileWatcher final : public QObject {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 300;  // a burst of writes gives one read this long after the last
    static constexpr int kRearmDelayMs = 100;   // after a delete or rename, before the path is watched again

    // The reads run on `background`, which outlives the watcher. `log` receives the line about an ignored change;
    // the diagnostic log when none is given.
    explicit FileWatcher(BackgroundWork& background, std::unique_ptr<FileMonitor> source = FileMonitor::create(),
                         std::function<void(const QString&)> log = {});
    ~FileWatcher();

    // The user's current text for the watched file, as last reported by the owner.
    std::optional<QString> currentText;

    // Stops, then watches `file` when one is given. `text` is the user's current text; `savedText` is what
    // the file held when last read or saved, so unsaved edits at this moment still count as edits. Does not
    // read the file.
    void watch(const std::optional<FilePath>& file, const std::optional<QString>& text,
               const std::optional<QString>& savedText);
    // Drops a pending reload and the watch; the file and the texts stay.
    void stop();

    const std::optional<FilePath>& monitoredURL() const { return monitoredURL_; }
    const std::optional<QString>& lastKnownDiskText() const { return lastKnownDiskText_; }
    bool isWatching() const { return source_ && source_->isWatching(); }
    bool isReloadPending() const { return debounceWork_.isActive(); }
    bool isRearming() const { return rearmWork_.isActive(); }

    // Adopts disk text `diskText`, or keeps the local text when the user has edits.
    void handleDiskText(const QString& diskText);
    // The app itself wrote `text` to `file` (a save, an autosave, an accepted proposal) or read it from there: when
    // that is the watched file, the change on disk is known, neither adopted nor logged as another program's.
    void noteOwnWrite(const FilePath& file, const QString& text);
    // The app is writing `text` to `file` off the main thread (none: that write has ended, and noteOwnWrite says what
    // the file holds): when the watched file shows that text meanwhile, it is the app's own.
    void noteWriteInFlight(const FilePath& file, const std::optional<QString>& text);

signals:
    // Just before a change is decided: a receiver connected directly may bring `currentText` up to date.
    void currentTextNeeded();
    // Disk text that was adopted as the document's text.
    void diskTextAdopted(const QString& text);

private:
    void handleEvent(FileMonitor::Events events);
    void scheduleReload();
    void rearmAndReload();
    void readAndDeliver();

    std::unique_ptr<FileMonitor> source_;  // none: nothing can be watched
    QTimer debounceWork_;
    QTimer rearmWork_;
    std::optional<FilePath> monitoredURL_;
    std::optional<QString> lastKnownDiskText_;
    std::optional<std::pair<FilePath, QString>> writeInFlight_;
    std::function<void(const QString&)> log_;
    quint64 armGeneration_ = 0;
    BackgroundWork& background_;
};

}  // namespace ombrel
