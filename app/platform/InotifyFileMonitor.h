// FileMonitor on inotify: a watch on the path's file in a descriptor of its own. The event kinds map as:
// write = IN_MODIFY, extend = IN_MODIFY that grew the file, attrib = IN_ATTRIB, link = IN_ATTRIB that changed
// the link count, delete = IN_DELETE_SELF or the path no longer naming the watched file (an unlink while
// another program holds it open, or a file renamed over it), rename = IN_MOVE_SELF, revoke = IN_UNMOUNT. A
// full event queue is reported as a write.
#pragma once

#include "app/platform/FileMonitor.h"
#include "app/platform/InotifyDescriptor.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace ombrel {

class InotifyFileMonitor final : public FileMonitor {
    Q_OBJECT
public:
    InotifyFileMonitor();

    bool watch(const FilePath& file) override;
    void stop() override;
    bool isWatching() const override { return watch_ >= 0; }

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        nlink_t links = 0;
        off_t size = 0;
    };

    bool arm();
    void handleEvents(const std::vector<InotifyDescriptor::Event>& events);

    InotifyDescriptor inotify_;
    std::string path_;
    int watch_ = -1;
    Identity identity_;
};

}  // namespace ombrel
