/*
 * Workers take jobs from one queue, and a single mutex guards the queue, the count of running jobs
 * and the stop state. Posting wakes a worker through one condition variable; the last job to
 * finish wakes waiters through the other. Jobs run with the mutex released, so they may post
 * further jobs themselves.
 */
#include "core/sys/BackgroundPool.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace ombrel::sys {

BackgroundPool& BackgroundPool::shared() {
    static BackgroundPool pool(2, 10);
    return pool;
}

BackgroundPool::BackgroundPool(std::size_t threads, int niceness)
    : threadCount_(threads == 0 ? 1 : threads), niceness_(niceness) {}

BackgroundPool::~BackgroundPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // Joined with the mutex released, since a worker must take it again to see stopping_ and
    // return.
    for (std::thread& thread : threads_) thread.join();
}

void BackgroundPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
        // A thread is added only when running and queued jobs outnumber the threads: with one
        // thread idle, 1 < 0 + 1 fails and it is reused; with it busy, 1 < 1 + 1 adds a second.
        if (threads_.size() < threadCount_ && threads_.size() < running_ + jobs_.size()) {
            threads_.emplace_back([this] { work(); });
        }
    }
    wake_.notify_one();
}

void BackgroundPool::waitForIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void BackgroundPool::stopJobs() {
    std::unique_lock lock(mutex_);
    stopSource_.request_stop();
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
    // A stop request cannot be withdrawn, so later jobs need a new source.
    stopSource_ = std::stop_source();
}

std::stop_token BackgroundPool::stopToken() const {
    std::lock_guard lock(mutex_);
    return stopSource_.get_token();
}

bool BackgroundPool::isIdle() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && running_ == 0;
}

void BackgroundPool::work() {
    // A thread's niceness is its own on Linux; what it starts inherits it. Steps down from where the process
    // runs, never up.
    const auto self = static_cast<id_t>(::gettid());
    // getpriority may return -1 as a valid niceness, so only errno tells a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(current + niceness_, 19));
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job();
        job = nullptr;  // whatever it holds is released before the pool counts it done
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace ombrel::sys
