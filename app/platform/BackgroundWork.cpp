#include "app/platform/BackgroundWork.h"

#include "core/sys/BackgroundPool.h"

#include <QThread>
#include <QTimer>

namespace ombrel {

BackgroundWork::Courier::Courier(BackgroundWork& home, QPointer<QObject> context, std::stop_token stop)
    : home_(&home), context_(std::move(context)), stop_(std::move(stop)) {}

void BackgroundWork::Courier::deliver(std::function<void()> delivery) const {
    // Queued to the home's own object, which outlives every job: the context may be going away on the main thread
    // right now, so it is looked at only there.
    QMetaObject::invokeMethod(
        &home_->receiver_,
        [home = home_, context = context_, delivery = std::move(delivery)] {
            if (!home->stopped_ && context) delivery();
        },
        Qt::QueuedConnection);
}

BackgroundWork::Lane::Lane(BackgroundWork& home, int threads, bool keepThreads) : home_(home) {
    pool_.setMaxThreadCount(threads);
    if (keepThreads) pool_.setExpiryTimeout(-1);
}

void BackgroundWork::Lane::start(QObject* context, std::function<void(const Courier&)> job, int priority) {
    if (home_.stopped_) return;
    Q_ASSERT(!context || context->thread() == home_.receiver_.thread());
    pool_.start([courier = Courier(home_, context, home_.stopSource_.get_token()),
                 job = std::move(job)] { job(courier); },
                priority);
}

void BackgroundWork::Lane::run(std::function<void()> work, int priority) {
    if (home_.stopped_) return;
    pool_.start(std::move(work), priority);
}

BackgroundWork::BackgroundWork(Launch launch, sys::BackgroundPool* indexPool)
    : indexPool_(indexPool ? *indexPool : sys::BackgroundPool::shared()),
      general_(new Lane(*this, QThread::idealThreadCount(), false)),
      holding_(launch == Launch::held) {}

BackgroundWork::~BackgroundWork() { stop(); }

BackgroundWork::Lane& BackgroundWork::lane(const QString& name, int threads, bool keepThreads) {
    std::unique_ptr<Lane>& lane = lanes_[name];
    if (!lane) lane.reset(new Lane(*this, threads, keepThreads));
    return *lane;
}

void BackgroundWork::runSoon(std::function<void()> work) {
    QTimer::singleShot(0, &receiver_, [this, work = std::move(work)] { run(work); });
}

void BackgroundWork::startBelowInterface(QObject* context, std::function<void(const Courier&)> job) {
    if (stopped_) return;
    Q_ASSERT(!context || context->thread() == receiver_.thread());
    indexPool_.post([this, context = QPointer<QObject>(context), job = std::move(job)] {
        // The pool's own token: the home stops it with the rest, and so may whoever else shares the pool.
        job(Courier(*this, context, indexPool_.stopToken()));
    });
}

BackgroundWork::Courier BackgroundWork::courier(QObject* context) {
    return Courier(*this, context, stopSource_.get_token());
}

void BackgroundWork::afterLaunch(QObject* context, std::function<void()> work) {
    if (stopped_) return;
    if (!holding_) {
        work();
        return;
    }
    held_.push_back({QPointer<QObject>(context), std::move(work)});
}

void BackgroundWork::startHeldWork() {
    if (!std::exchange(holding_, false)) return;
    for (Held& held : std::exchange(held_, {})) {
        if (held.context && !stopped_) held.work();
    }
}

void BackgroundWork::stop() {
    if (std::exchange(stopped_, true)) return;
    held_.clear();
    holding_ = false;
    stopSource_.request_stop();
    general_->pool_.clear();
    for (auto& [name, lane] : lanes_) lane->pool_.clear();
    indexPool_.stopJobs();
    general_->pool_.waitForDone();
    for (auto& [name, lane] : lanes_) lane->pool_.waitForDone();
}

void BackgroundWork::waitForIdle() {
    const auto idle = [this] {
        if (!general_->pool_.waitForDone(0) || !indexPool_.isIdle()) return false;
        for (auto& [name, lane] : lanes_) {
            if (!lane->pool_.waitForDone(0)) return false;
        }
        return true;
    };
    while (!idle()) {
        general_->pool_.waitForDone();
        for (auto& [name, lane] : lanes_) lane->pool_.waitForDone();
        indexPool_.waitForIdle();
    }
}

}  // namespace ombrel
