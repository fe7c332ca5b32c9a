/*
 * Tasks wait in one first-in, first-out queue. A single mutex guards the queue, the running count
 * and the stop flag, and is released while a task runs.
 */
#include "mcp-helper/WorkerPool.h"

namespace ombrel::mcp {

WorkerPool::WorkerPool(std::size_t threadCount) {
    for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    taskQueued_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    taskQueued_.notify_one();
}

void WorkerPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        taskQueued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // An empty queue here means stopping; while tasks remain they are taken first, so stopping
        // drops none.
        if (queue_.empty()) return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        // Frees what the task captured outside the lock, and before waitIdle can count it as
        // finished.
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace ombrel::mcp
