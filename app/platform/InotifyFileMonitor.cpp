/*
 * Follows the file at one path and reports its changes as a single set of kinds per batch of
 * events. handleEvents() gathers the kinds, then compares the path with the identity arm()
 * recorded, which reveals replacement, growth and changed links. When the watched file is gone
 * from the path, arm() watches whatever is there now before fileChanged is emitted.
 */
#include "app/platform/InotifyFileMonitor.h"

#include "app/platform/CoreConversions.h"

#include <QFile>

#include <optional>
#include <sys/stat.h>

namespace ombrel {
namespace {

constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

InotifyFileMonitor::InotifyFileMonitor()
    : inotify_([this](const std::vector<InotifyDescriptor::Event>& events) { handleEvents(events); }) {}

bool InotifyFileMonitor::watch(const FilePath& file) {
    stop();
    path_ = toNativePath(file.path());
    return arm();
}

void InotifyFileMonitor::stop() {
    if (watch_ >= 0) inotify_.removeWatch(watch_);
    watch_ = -1;
}

bool InotifyFileMonitor::arm() {
    watch_ = path_.empty() ? -1 : inotify_.addWatch(path_, kFileEvents).watch;
    struct stat info {};
    if (watch_ >= 0 && ::stat(path_.c_str(), &info) == 0) {
        // The baseline for later comparisons, taken after the watch is added.
        identity_ = {info.st_dev, info.st_ino, info.st_nlink, info.st_size};
    }
    return watch_ >= 0;
}

void InotifyFileMonitor::handleEvents(const std::vector<InotifyDescriptor::Event>& events) {
    Events kinds;
    bool watchEnded = false;
    for (const auto& event : events) {
        // An overflow event carries watch -1, so it must be handled before the filter below drops
        // it.
        if (event.mask & IN_Q_OVERFLOW) kinds |= Write;
        if (event.watch != watch_ || watch_ < 0) continue;  // left over from a watch already stopped
        if (event.mask & IN_MODIFY) kinds |= Write;
        if (event.mask & IN_ATTRIB) kinds |= Attrib;
        if (event.mask & IN_DELETE_SELF) kinds |= Delete;
        if (event.mask & IN_MOVE_SELF) kinds |= Rename;
        if (event.mask & IN_UNMOUNT) kinds |= Revoke;
        if (event.mask & IN_IGNORED) watchEnded = true;
    }
    // The kernel dropped the watch on its own only because the file went away.
    if (watchEnded && !(kinds & (Delete | Rename | Revoke))) kinds |= Delete;
    if (!kinds || watch_ < 0) return;

    if (!(kinds & (Delete | Rename | Revoke))) {
        struct stat info {};
        // A file renamed over the path may bring only IN_ATTRIB for the old one; the different
        // inode shows the replacement.
        if (::stat(path_.c_str(), &info) != 0 || info.st_dev != identity_.device || info.st_ino != identity_.inode) {
            kinds |= Delete;
        } else {
            if (info.st_nlink != identity_.links) kinds |= Link;
            // Growing from 100 to 150 bytes gives Write and Extend; shrinking to 80 gives Write
            // alone.
            if ((kinds & Write) && info.st_size > identity_.size) kinds |= Extend;
            identity_.links = info.st_nlink;
            identity_.size = info.st_size;
        }
    }
    if (kinds & (Delete | Rename | Revoke)) {
        // The watch follows the old file; what matters is the file at the path.
        if (!watchEnded) inotify_.removeWatch(watch_);
        watch_ = -1;
        // With no file at the path, watch_ stays -1 and isWatching() turns false; the change is
        // still emitted.
        arm();
    }
    emit fileChanged(kinds);
}

}  // namespace ombrel
