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
        waiting_ = Waiting{includeHidden, scope, std::move(pass), {}};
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
    ++started_;
    std::vector<std::function<void()>> callbacks;
    if (done) callbacks.push_back(std::move(done));
    lock.unlock();
    startOnPool(Waiting{includeHidden, scope, std::move(pass), std::move(callbacks)});
}

void IndexingRunner::run(bool includeHidden, const PassScope& scope, const Pass& pass) {
    std::unique_lock lock(mutex_);
    if (!running_) {
        running_ = true;
        ++started_;
        lock.unlock();
        execute(Waiting{includeHidden, scope, pass, {}});
        return;
    }
    // The waiting pass is the next to start: it will be number started_ + 1.
    const std::uint64_t ticket = started_ + 1;
    join(includeHidden, scope, pass, nullptr);
    ++waitingCallers_;
    finished_.wait(lock, [&] { return finishedCount_ >= ticket; });
    --waitingCallers_;
}

void IndexingRunner::startOnPool(Waiting batch) {
    auto shared = std::make_shared<Waiting>(std::move(batch));
    sys::BackgroundPool::shared().post([this, shared] { execute(std::move(*shared)); });
}

void IndexingRunner::execute(Waiting batch) {
    batch.pass(batch.includeHidden, batch.scope);
    std::optional<Waiting> next;
    {
        std::lock_guard lock(mutex_);
        ++finishedCount_;
        running_ = false;
        if (waiting_) {
            next = std::move(waiting_);
            waiting_.reset();
            running_ = true;
            ++started_;
        }
    }
    finished_.notify_all();
    if (next) startOnPool(std::move(*next));
    for (const auto& done : batch.done) done();
}

int IndexingRunner::waitingCallers() {
    std::lock_guard lock(mutex_);
    return waitingCallers_;
}

}  // namespace ombrel
