// A small pool of threads below the interface's priority, for the long work of the index: indexing passes and
// embedding runs. Each thread lowers its own priority once, when it starts, and the threads a job starts
// inherit it. Jobs run in the order they were posted; a job waiting for a thread holds none. Threads are made
// on the first post, so a process that never posts has none.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::sys {

class BackgroundPool {
public:
    // The process's pool for the index's background work: two threads ten niceness steps below the process.
    static BackgroundPool& shared();

    // `niceness`: how many steps below the process's own priority the threads run (at most to the lowest).
    BackgroundPool(std::size_t threads, int niceness);
    // Drops the jobs not started and waits for the running ones.
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    // Runs `job` on one of the pool's threads as soon as one is free. A job must not throw.
    void post(std::function<void()> job);
    // Returns once no job is waiting or running (jobs those jobs post included).
    void waitForIdle();

    std::size_t threadCount() const { return threadCount_; }

private:
    void work();

    const std::size_t threadCount_;
    const int niceness_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

}  // namespace ombrel::sys
