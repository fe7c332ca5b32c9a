// A file watcher driven by hand: watch() succeeds when the file exists, and a test delivers the events.
#pragma once

#include "app/platform/FileMonitor.h"

#include <QFileInfo>

#include <optional>

namespace ombrel::test {

class FakeFileMonitor final : public FileMonitor {
public:
    std::optional<FilePath> watched;
    int watchCalls = 0;

    bool watch(const FilePath& file) override {
        ++watchCalls;
        watched.reset();
        if (QFileInfo::exists(file.path())) watched = file;
        return isWatching();
    }
    void stop() override { watched.reset(); }
    bool isWatching() const override { return watched.has_value(); }

    // Reports `events` while watching. Like the real watcher, after Delete or Rename it keeps watching only
    // when a file is at the path again.
    void deliver(Events events) {
        if (!watched) return;
        if ((events & (Delete | Rename)) && !QFileInfo::exists(watched->path())) watched.reset();
        emit fileChanged(events);
    }
};

}  // namespace ombrel::test
