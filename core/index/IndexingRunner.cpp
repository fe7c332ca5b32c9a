/*
 * Merges requests into at most one running and one waiting batch. When idle, run executes its pass
 * on the caller's thread and request posts it to the pool; when busy, both go through join, and
 * run then sleeps until its pass number has finished. Both paths end in execute, which records the
 * outcome, wakes the sleepers and starts the waiting batch. mutex_ guards the shared state and is
 * not held while a pass runs.
 */
#include "core/index/IndexingRunner.h"

#include <map>
#include <memory>

#include "core/sys/BackgroundPool.h"

namespace ombrel {

IndexingRunner& IndexingRunner::forDatabase(const std::string& databasePath) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<IndexingRunner>> runners;
    std::lock_guard lock(registryMutex);
    auto& runner = runners[databasePath];
    if (!runner) runner = std::make_unique<IndexingRunner>();
    return *runner;
}

void IndexingRunner::join(bool includeHidden, const PassScope& scope, Pass pass, std::function<void()> done) {
    if (!waiting_) {
        // The number stays 0 until execute takes the batch out and assigns the next one.
        waiting_ = Waiting{0, includeHidden, scope, std::move(pass), {}};
    } else {
        waiting_->includeHidden = includeHidden;
        waiting_->scope.merge(scope);
        waiting_->pass = std::move(pass);
    }
    if (done) waiting_->done.push_back(std::move(done));
}

void IndexingRunner::request(bool includeHidden, const PassScope& scope, Pass pass, std::function<void()> done) {
    std::unique_lock lock(mutex_);
    if (running_) {
        join(includeHidden, scope, std::move(pass), std::move(done));
        return;
    }
    running_ = true;
    const std::uint64_t number = ++started_;
    std::vector<std::function<void()>> callbacks;
    if (done) callbacks.push_back(std::move(done));
    lock.unlock();
    startOnPool(Waiting{number, includeHidden, scope, std::move(pass), std::move(callbacks)});
}

IndexingRunner::Outcome IndexingRunner::run(bool includeHidden, const PassScope& scope, const Pass& pass) {
    std::unique_lock lock(mutex_);
    if (!running_) {
        running_ = true;
        const std::uint64_t number = ++started_;
        // execute locks mutex_ itself, so holding it here would deadlock.
        lock.unlock();
        return execute(Waiting{number, includeHidden, scope, pass, {}});
    }
    // The waiting pass is the next to start: it will be number started_ + 1.
    const std::uint64_t ticket = started_ + 1;
    join(includeHidden, scope, pass, nullptr);
    ++awaited_[ticket].first;
    ++waitingCallers_;
    // Passes start in number order and never overlap, so the count of finished passes is also the
    // number of the last one.
    finished_.wait(lock, [&] { return finishedCount_ >= ticket; });
    --waitingCallers_;
    // Its own pass's outcome, even when later passes have ended since.
    const auto entry = awaited_.find(ticket);
    Outcome outcome = entry->second.second;
    // The last caller to collect the outcome drops the entry, so the map does not grow.
    if (--entry->second.first == 0) awaited_.erase(entry);
    return outcome;
}

void IndexingRunner::startOnPool(Waiting batch) {
    auto shared = std::make_shared<Waiting>(std::move(batch));
    sys::BackgroundPool& pool = sys::BackgroundPool::shared();
    pool.post([this, shared, &pool] { execute(std::move(*shared), pool.stopToken()); });
}

IndexingRunner::Outcome IndexingRunner::execute(Waiting batch, const std::stop_token& stop) {
    Outcome outcome;
    try {
        // The program is ending: the next launch's pass finds what this one would have.
        outcome = stop.stop_requested() ? Outcome("the pass was stopped before it started")
                                        : batch.pass(batch.includeHidden, batch.scope);
    } catch (...) {
        outcome = "the pass ended by an exception";
    }
    std::optional<Waiting> next;
    {
        // running_ goes false and back to true under one lock, so no new caller can start ahead of
        // the waiting batch. When pass 7 ends, that batch becomes pass 8, the ticket its callers
        // already hold.
        std::lock_guard lock(mutex_);
        if (const auto entry = awaited_.find(batch.number); entry != awaited_.end()) entry->second.second = outcome;
        ++finishedCount_;
        running_ = false;
        if (waiting_) {
            next = std::move(waiting_);
            waiting_.reset();
            running_ = true;
            next->number = ++started_;
        }
    }
    finished_.notify_all();
    if (next) startOnPool(std::move(*next));
    // The lock is released by now, so a callback may call request without deadlocking.
    for (const auto& done : batch.done) done();
    return outcome;
}

int IndexingRunner::waitingCallers() {
    std::lock_guard lock(mutex_);
    return waitingCallers_;
}

}  // namespace ombrel
