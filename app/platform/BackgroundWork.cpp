#include "app/platform/BackgroundWork.h"

#include "app/platform/CoreConversions.h"
#include "core/sys/BackgroundPool.h"
#include "core/sys/DiagnosticLog.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace ombrel {

// The way from a job to its home's receiver. Once the home has stopped, nothing reaches it: a job let go at the
// stop may still deliver after the home is gone.
struct BackgroundWork::Courier::Link {
    std::mutex lock;
    bool stopped = false;  // written under the lock on the main thread
    QObject* receiver;
};

namespace {

// How long the stop waits for the work of a lane it may let go, from the moment it asks the work to stop.
constexpr int kLetGoAfterMs = 100;

// The pools whose work was let go at a stop, kept until finishLetGoWork finds their work ended.
std::vector<QThreadPool*>& letGoPools() {
    static auto* const pools = new std::vector<QThreadPool*>;
    return *pools;
}

// Runs a job of the lane `lane`: what it throws ends that job alone, logged, never the app.
void runJob(const QString& lane, const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& failure) {
        DiagnosticLog::log("A job on the " + toStdString(lane) + " lane failed: " + failure.what());
    } catch (...) {
        DiagnosticLog::log("A job on the " + toStdString(lane) + " lane failed");
    }
}

}  // namespace

BackgroundWork::Courier::Courier(std::shared_ptr<Link> link, QPointer<QObject> context, std::stop_token stop)
    : link_(std::move(link)), context_(std::move(context)), stop_(std::move(stop)) {}

void BackgroundWork::Courier::deliver(std::function<void()> delivery) const {
    // Queued to the home's own object, which outlives every job the home waits for: the context may be going away
    // on the main thread right now, so it is looked at only there.
    const std::lock_guard lock(link_->lock);
    if (link_->stopped) return;
    QMetaObject::invokeMethod(
        link_->receiver,
        [link = link_, context = context_, delivery = std::move(delivery)] {
            if (!link->stopped && context) delivery();
        },
        Qt::QueuedConnection);
}

BackgroundWork::Lane::Lane(BackgroundWork& home, QString name, int threads, bool keepThreads, AtStop atStop)
    : home_(home), name_(std::move(name)), atStop_(atStop), pool_(new QThreadPool) {
    pool_->setMaxThreadCount(threads);
    if (keepThreads) pool_->setExpiryTimeout(-1);
}

BackgroundWork::Lane::~Lane() {
    if (!letGo_) delete pool_;
}

void BackgroundWork::Lane::start(QObject* context, std::function<void(const Courier&)> job, int priority) {
    if (home_.stopped_) return;
    Q_ASSERT(!context || context->thread() == home_.receiver_.thread());
    pool_->start([courier = Courier(home_.link_, context, home_.stopSource_.get_token()), job = std::move(job),
                  name = name_] { runJob(name, [&] { job(courier); }); },
                 priority);
}

void BackgroundWork::Lane::run(std::function<void()> work, int priority) {
    if (home_.stopped_) return;
    pool_->start([work = std::move(work), name = name_] { runJob(name, work); }, priority);
}

BackgroundWork::BackgroundWork(Launch launch, sys::BackgroundPool* indexPool)
    : indexPool_(indexPool ? *indexPool : sys::BackgroundPool::shared()),
      link_(std::make_shared<Courier::Link>()),
      general_(new Lane(*this, QStringLiteral("general"), QThread::idealThreadCount(), false, AtStop::waitForIt)),
      holding_(launch == Launch::held) {
    link_->receiver = &receiver_;
}

BackgroundWork::~BackgroundWork() { stop(); }

BackgroundWork::Lane& BackgroundWork::lane(const QString& name, int threads, bool keepThreads, AtStop atStop) {
    std::unique_ptr<Lane>& lane = lanes_[name];
    if (!lane) lane.reset(new Lane(*this, name, threads, keepThreads, atStop));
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
        runJob(QStringLiteral("index"), [&] { job(Courier(link_, context, indexPool_.stopToken())); });
    });
}

BackgroundWork::Courier BackgroundWork::courier(QObject* context) {
    return Courier(link_, context, stopSource_.get_token());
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
    {
        const std::lock_guard lock(link_->lock);
        link_->stopped = true;
    }
    held_.clear();
    holding_ = false;
    // The waiting work goes before the running work is asked to stop: a job that ends at the ask would
    // otherwise free its thread for the next one in line.
    general_->pool_->clear();
    for (auto& [name, lane] : lanes_) lane->pool_->clear();
    const QDeadlineTimer letGoAt(kLetGoAfterMs);
    stopSource_.request_stop();
    indexPool_.stopJobs();
    general_->pool_->waitForDone();
    for (auto& [name, lane] : lanes_) {
        if (lane->atStop_ == AtStop::waitForIt) lane->pool_->waitForDone();
    }
    for (auto& [name, lane] : lanes_) {
        if (lane->atStop_ != AtStop::letGo || lane->pool_->waitForDone(int(letGoAt.remainingTime()))) continue;
        lane->letGo_ = true;
        letGoPools().push_back(lane->pool_);
    }
}

QStringList BackgroundWork::lanesLetGo() const {
    QStringList names;
    for (const auto& [name, lane] : lanes_) {
        if (lane->letGo_) names << name;
    }
    return names;
}

bool BackgroundWork::finishLetGoWork() {
    std::vector<QThreadPool*>& pools = letGoPools();
    for (QThreadPool* pool : pools) {
        if (!pool->waitForDone(0)) return false;
    }
    for (QThreadPool* pool : pools) delete pool;
    pools.clear();
    return true;
}

void BackgroundWork::waitForIdle() {
    const auto idle = [this] {
        if (!general_->pool_->waitForDone(0) || !indexPool_.isIdle()) return false;
        for (auto& [name, lane] : lanes_) {
            if (!lane->pool_->waitForDone(0)) return false;
        }
        return true;
    };
    while (!idle()) {
        general_->pool_->waitForDone();
        for (auto& [name, lane] : lanes_) lane->pool_->waitForDone();
        indexPool_.waitForIdle();
    }
}

}  // namespace ombrel
