// Watches the one file shown in the document area and reports what happened to it, in the kinds a kernel
// file event source reports. It never reads the file; deciding what an event means is its owner's business.
// Main thread only.
#pragma once

#include "app/platform/FilePath.h"

#include <QObject>

#include <memory>

namespace ombrel {

class FileMonitor : public QObject {
    Q_OBJECT
public:
    enum Event : unsigned {
        Delete = 0x1,
        Write = 0x2,
        Extend = 0x4,
        Attrib = 0x8,
        Link = 0x10,
        Rename = 0x20,
        Revoke = 0x40,
    };
    Q_DECLARE_FLAGS(Events, Event)
    Q_FLAG(Events)

    // The desktop's implementation.
    static std::unique_ptr<FileMonitor> create();

    // Stops any earlier watch and watches the file now at `file`. False, and stopped, when nothing can be
    // watched there (missing, unreadable).
    virtual bool watch(const FilePath& file) = 0;
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

signals:
    // Events that happened together arrive in one call. After Delete or Rename the file watched so far is no
    // longer at the path: the watch moves at once to a file found there again (one saved by renaming a new file
    // over the old), else the watcher is stopped and watch() re-arms it by path later.
    void fileChanged(ombrel::FileMonitor::Events events);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileMonitor::Events)

}  // namespace ombrel
