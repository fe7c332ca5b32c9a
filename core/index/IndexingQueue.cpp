/*
 * Lets callers take turns running passes on their own threads. Each call of run takes the number
 * of the next pass to start as its ticket, then sleeps until that pass has completed or no pass is
 * running. In the second case it runs the pass itself, for everyone holding that ticket.
 */
#include "core/index/IndexingQueue.h"

#include <map>
#include <memory>

namespace ombrel {

IndexingQueue& IndexingQueue::forDatabase(const std::string& databasePath) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<IndexingQueue>> queues;
    std::lock_guard lock(registryMutex);
    auto& queue = queues[databasePath];
    if (!queue) queue = std::make_unique<IndexingQueue>();
    return *queue;
}

IndexingQueue::Outcome IndexingQueue::run(bool includeHidden, const std::function<Outcome(bool)>& pass) {
    std::unique_lock lock(mutex_);
    // The pass after the last one started is the one this request needs: it has not begun reading yet.
    const std::uint64_t ticket = started_ + 1;
    waitingIncludesHidden_ = includeHidden;
    for (;;) {
        if (completed_ >= ticket) return lastOutcome_;
        // If pass 4 is running, two new callers both hold ticket 5; the first to wake starts it,
        // the other waits again.
        if (!running_) break;
        ++waitingCallers_;
        finished_.wait(lock);
        --waitingCallers_;
    }
    running_ = true;
    started_ = ticket;
    const bool hidden = waitingIncludesHidden_;
    lock.unlock();
    // The destructor also runs when the pass throws, so running_ is cleared and the waiters wake.
    struct Finish {
        IndexingQueue* q;
        std::uint64_t ticket;
        Outcome outcome = "the pass ended by an exception";
        ~Finish() {
            std::lock_guard l(q->mutex_);
            q->running_ = false;
            q->completed_ = ticket;
            q->lastOutcome_ = outcome;
            q->finished_.notify_all();
        }
    } finish{this, ticket};
    finish.outcome = pass(hidden);
    return finish.outcome;
}

int IndexingQueue::waitingCallers() {
    std::lock_guard lock(mutex_);
    return waitingCallers_;
}

}  // namespace ombrel
