/*
 * Owns an inotify descriptor and turns its raw byte queue into Event values. The socket notifier
 * calls readQueue() when data is waiting, and that passes what it read to the callback in one
 * vector.
 */
#include "app/platform/InotifyDescriptor.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ombrel {

InotifyDescriptor::InotifyDescriptor(std::function<void(const std::vector<Event>&)> onEvents)
    : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      onEvents_(std::move(onEvents)),
      addWatch_([](int descriptor, const char* path, std::uint32_t mask) {
          return ::inotify_add_watch(descriptor, path, mask);
      }) {
    if (descriptor_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readQueue(); });
}

InotifyDescriptor::~InotifyDescriptor() {
    // The notifier goes first, so that it never watches a closed descriptor number.
    notifier_.reset();
    if (descriptor_ >= 0) ::close(descriptor_);
}

InotifyDescriptor::AddResult InotifyDescriptor::addWatch(const std::string& path, std::uint32_t mask) {
    if (descriptor_ < 0) return {-1, EMFILE};
    const int watch = addWatch_(descriptor_, path.c_str(), mask);
    return watch >= 0 ? AddResult{watch, 0} : AddResult{-1, errno};
}

void InotifyDescriptor::removeWatch(int watch) {
    if (descriptor_ >= 0) ::inotify_rm_watch(descriptor_, watch);
}

void InotifyDescriptor::readQueue() {
    // Large enough for many events per read; every event fits (NAME_MAX + 1 after the header).
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<Event> events;
    for (;;) {
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        if (length <= 0) {
            // A signal interrupted the read; the queue may still hold events.
            if (length < 0 && errno == EINTR) continue;
            break;  // EAGAIN: the queue is empty
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            events.push_back({raw->wd, raw->mask, raw->len ? std::string(raw->name, ::strnlen(raw->name, raw->len)) : std::string()});
            // Records vary in length: `len` counts the name with its padding of null bytes, so a
            // 16-byte header with a `len` of 16 moves the offset by 32. The strnlen above drops
            // that padding.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
        }
    }
    // Called last, once the queue is drained, so a burst that took several reads still makes one
    // call.
    if (!events.empty()) onEvents_(events);
}

}  // namespace ombrel
