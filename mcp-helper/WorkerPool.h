// A few threads that run queued tasks, so a slow request does not hold up the ones read after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel::mcp {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threadCount);
    // Runs what is still queued, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Tasks must not throw.
    void submit(std::function<void()> task);
    // Returns when every task submitted so far has finished.
    void waitIdle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable taskQueued_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ombrel::mcp
