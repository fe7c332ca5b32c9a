// One inotify instance read on the main thread: a non-blocking descriptor behind a socket notifier that hands
// every queued event to a callback. Shared by the folder and the single-file watcher.
#pragma once

#include <QSocketNotifier>

#include <sys/inotify.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

class InotifyDescriptor {
public:
    struct Event {
        int watch = -1;  // -1 for IN_Q_OVERFLOW
        std::uint32_t mask = 0;
        std::string name;  // the entry inside a watched folder; empty for the watched item itself
    };
    // inotify_add_watch's signature, so a test can make it fail (a full watch table) without exhausting it.
    using AddWatchFunction = std::function<int(int descriptor, const char* path, std::uint32_t mask)>;

    // `onEvents` runs once per read of the queue with its events in order; a read yields every event
    // queued so far, so a burst the kernel delivered together arrives together.
    explicit InotifyDescriptor(std::function<void(const std::vector<Event>&)> onEvents);
    ~InotifyDescriptor();
    InotifyDescriptor(const InotifyDescriptor&) = delete;
    InotifyDescriptor& operator=(const InotifyDescriptor&) = delete;

    // False when the kernel refused an instance (the per-user limit); every addWatch then fails with EMFILE.
    bool isOpen() const { return descriptor_ >= 0; }

    struct AddResult {
        int watch = -1;  // -1 on failure
        int error = 0;   // errno on failure
    };
    // Adding the same inode twice returns the same watch, with the new mask.
    AddResult addWatch(const std::string& path, std::uint32_t mask);
    void removeWatch(int watch);

    void setAddWatchForTesting(AddWatchFunction addWatch) { addWatch_ = std::move(addWatch); }

private:
    void readQueue();

    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(const std::vector<Event>&)> onEvents_;
    AddWatchFunction addWatch_;
};

}  // namespace ombrel
