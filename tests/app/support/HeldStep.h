// A step of work the test holds part-way: the work calls hold() and waits there until the test releases it, so
// that what happens meanwhile (the window's thread taking events, a quit) is seen without guessing at timings. The
// wait has a deadline only so that work wrongly run on the test's own thread, which nothing could release, fails
// the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ombrel::test {

class HeldStep {
public:
    // In the work, on any thread: waits until released (true), or until the deadline (false).
    bool hold() {
        std::unique_lock lock(mutex_);
        ++reached_;
        ++holding_;
        const bool released = gate_.wait_for(lock, kDeadline, [this] { return released_; });
        --holding_;
        return released;
    }
    // From then on hold() returns at once.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        gate_.notify_all();
    }
    // How many holds began, and how many wait now.
    int reached() const {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    int holding() const {
        const std::lock_guard lock(mutex_);
        return holding_;
    }

private:
    static constexpr std::chrono::seconds kDeadline{20};

    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool released_ = false;
    int reached_ = 0;
    int holding_ = 0;
};

}  // namespace ombrel::test
