#include "app/workspace/FileWatcher.h"

#include "app/platform/CoreConversions.h"
#include "app/workspace/NoteText.h"
#include "core/sys/DiagnosticLog.h"

#include "app/platform/BackgroundWork.h"

namespace ombrel {

FileWatcher::FileWatcher(BackgroundWork& background, std::unique_ptr<FileMonitor> source,
                         std::function<void(const QString&)> log)
    : source_(std::move(source)), log_(std::move(log)), background_(background) {
    if (!log_) log_ = [](const QString& message) { DiagnosticLog::log(toStdString(message)); };
    debounceWork_.setSingleShot(true);
    debounceWork_.setInterval(kReloadDelayMs);
    connect(&debounceWork_, &QTimer::timeout, [this] { readAndDeliver(); });
    rearmWork_.setSingleShot(true);
    rearmWork_.setInterval(kRearmDelayMs);
    connect(&rearmWork_, &QTimer::timeout, [this] { rearmAndReload(); });
    if (source_) {
        connect(source_.get(), &FileMonitor::fileChanged, source_.get(),
                         [this](FileMonitor::Events events) { handleEvent(events); });
    }
}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::watch(const std::optional<FilePath>& file, const std::optional<QString>& text,
                        const std::optional<QString>& savedText) {
    stop();
    rearmWork_.stop();  // a re-arm due for the previous arm
    ++armGeneration_;
    monitoredURL_ = file;
    currentText = text;
    lastKnownDiskText_ = savedText;
    if (file && source_) source_->watch(*file);
}

void FileWatcher::stop() {
    debounceWork_.stop();
    if (source_) source_->stop();
}

void FileWatcher::handleEvent(FileMonitor::Events events) {
    if (events & (FileMonitor::Delete | FileMonitor::Rename)) {
        // Removed, moved away, or replaced by a save that renamed a new file over it: look at the path again
        // shortly, when a replacement has settled.
        stop();
        rearmWork_.start();
    } else if (events & (FileMonitor::Write | FileMonitor::Extend | FileMonitor::Attrib | FileMonitor::Link)) {
        scheduleReload();
    }
}

void FileWatcher::scheduleReload() { debounceWork_.start(); }

void FileWatcher::rearmAndReload() {
    if (!monitoredURL_) return;
    if (source_) source_->watch(*monitoredURL_);
    readAndDeliver();
}

void FileWatcher::readAndDeliver() {
    if (!monitoredURL_) return;
    const FilePath file = *monitoredURL_;
    const quint64 generation = armGeneration_;
    // Mostly the file holds what the app wrote there: found so, that text comes back as it is, and a long note is
    // neither decoded once more nor compared whole on this thread.
    QList<QString> expected;
    if (writeInFlight_ && writeInFlight_->first == file) expected << writeInFlight_->second;
    if (lastKnownDiskText_) expected << *lastKnownDiskText_;
    background_.run(
        this, [file, expected] { return readNoteText(file, expected); },
        [this, file, generation](const std::optional<QString>& text) {
            // Unreadable or not UTF-8: ignored; read for an earlier arm: dropped.
            if (!text || generation != armGeneration_ || monitoredURL_ != file) return;
            handleDiskText(*text);
        });
}

void FileWatcher::handleDiskText(const QString& diskText) {
    if (writeInFlight_ && writeInFlight_->first == monitoredURL_ && textEquals(writeInFlight_->second, diskText)) {
        lastKnownDiskText_ = diskText;
        return;
    }
    if (lastKnownDiskText_ && textEquals(*lastKnownDiskText_, diskText)) return;
    emit currentTextNeeded();
    const bool hasLocalEdits = currentText.has_value() != lastKnownDiskText_.has_value() ||
                               (currentText && !textEquals(*currentText, *lastKnownDiskText_));
    lastKnownDiskText_ = diskText;
    if (hasLocalEdits) {
        log_(QStringLiteral("External file change ignored: unsaved local edits"));
        return;
    }
    currentText = diskText;
    emit diskTextAdopted(diskText);
}

void FileWatcher::noteOwnWrite(const FilePath& file, const QString& text) {
    if (monitoredURL_ == file) lastKnownDiskText_ = text;
}

void FileWatcher::noteWriteInFlight(const FilePath& file, const std::optional<QString>& text) {
    if (text) writeInFlight_.emplace(file, *text);
    else writeInFlight_.reset();
}

}  // namespace ombrel
