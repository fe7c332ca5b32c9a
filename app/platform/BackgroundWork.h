// The app's one home for work off the main thread, and for the work its launch defers. The app's root makes it
// first, hands it to the parts in their service structs and stops it at quit before it takes anything else down;
// a workspace made without the app (benches, tools, tests) makes one of its own, which never holds its launch work.
//
// Work runs on the home's lanes: the general one, as many threads as processors, or a named lane with threads of
// its own for work that must run one job at a time (a cache only its jobs touch) or on a thread kept warm. The
// index's long work (indexing and embedding passes) runs on the core's pool below the interface's priority
// (sys::BackgroundPool), which the home stops with its own lanes. Results come back to the main thread through a
// context object: a result whose context is gone by then is dropped, and so is every result once the home has
// stopped, so no work ever reaches an object that no longer exists.
//
// Stopping: the launch work still held and the work still waiting are dropped, the work running is asked to stop
// (its stop token) and waited for, the index's pool likewise. Nothing starts and nothing is delivered after that.
// A lane made to be let go at the stop (work whose result the quit throws away, and whose steps may not see the
// token for seconds: a render inside the Markdown parser) is waited for a moment only (a tenth of a second from the
// stop's ask); work still running on it then is let go: its pool and threads stay until finishLetGoWork finds it
// ended, and what it delivers goes nowhere. Such work must hold what it uses by value or shared, and the process
// must end without its static destructors while it still runs.
//
// The launch's deferred work (watching and listing the restored folders, their indexing passes, the keyring's
// first read): a home made held keeps what afterLaunch is handed until startHeldWork, which the app calls once its
// first window has painted, so that none of it shares the processors with the first window; a home made started
// runs it at once.
//
// A job that throws fails alone: what it threw goes to the diagnostic log, it delivers nothing more, and its lane
// and the app go on. (Work whose caller waits for its outcome says its failures itself.)
//
// Main thread only, except what work itself calls from its thread: Courier::deliver and the stop token.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

namespace ombrel {

namespace sys {
class BackgroundPool;
}

class BackgroundWork final {
public:
    enum class Launch { started, held };

    // What a job holds to hand results to its context on the main thread. Copied into the job, used on its thread.
    class Courier {
    public:
        // Runs `delivery` on the main thread once the work queued there by now has run, unless the context is gone
        // or the home has stopped by then.
        void deliver(std::function<void()> delivery) const;
        // Stopped once the home stops: long work checks it between its steps and ends early.
        const std::stop_token& stopToken() const { return stop_; }

    private:
        friend class BackgroundWork;
        struct Link;
        Courier(std::shared_ptr<Link> link, QPointer<QObject> context, std::stop_token stop);

        // Shared with the home, and outlives it for work that was let go.
        std::shared_ptr<Link> link_;
        QPointer<QObject> context_;  // copied on any thread, read on the main thread only
        std::stop_token stop_;
    };

    // What the stop does with a lane's running work: wait for it to end, or let it go after a moment.
    enum class AtStop { waitForIt, letGo };

    // Threads of the home that take its jobs, the one with the highest priority first, else in order.
    class Lane {
    public:
        // Runs `job` on one of the lane's threads; what it delivers goes to `context`, which lives on the main
        // thread. Nothing happens once the home has stopped.
        void start(QObject* context, std::function<void(const Courier&)> job, int priority = 0);
        // Runs `work` on one of the lane's threads and hands its result to `done` on the main thread, unless
        // `context` is gone or the home has stopped by then.
        template <typename Work, typename Done>
        void run(QObject* context, Work work, Done done, int priority = 0) {
            start(
                context,
                [work = std::move(work), done = std::move(done)](const Courier& courier) mutable {
                    courier.deliver([done, result = work()]() mutable { done(std::move(result)); });
                },
                priority);
        }
        // Work that hands nothing back (letting go of a large value, giving memory back to the system).
        void run(std::function<void()> work, int priority = 0);
        int threadCount() const { return pool_->maxThreadCount(); }

        // Waits for the lane's work, unless it was let go at the stop.
        ~Lane();
        Lane(const Lane&) = delete;
        Lane& operator=(const Lane&) = delete;

    private:
        friend class BackgroundWork;
        Lane(BackgroundWork& home, QString name, int threads, bool keepThreads, AtStop atStop);

        BackgroundWork& home_;
        const QString name_;
        const AtStop atStop_;
        bool letGo_ = false;
        QThreadPool* const pool_;  // the lane's own; kept for the rest of the process once let go
    };

    // `indexPool`: where the index's long work runs; the core's own pool when none is given.
    explicit BackgroundWork(Launch launch = Launch::started, sys::BackgroundPool* indexPool = nullptr);
    // Stops first.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // ---- Work
    Lane& general() { return *general_; }
    void start(QObject* context, std::function<void(const Courier&)> job, int priority = 0) {
        general_->start(context, std::move(job), priority);
    }
    template <typename Work, typename Done>
    void run(QObject* context, Work work, Done done, int priority = 0) {
        general_->run(context, std::move(work), std::move(done), priority);
    }
    void run(std::function<void()> work, int priority = 0) { general_->run(std::move(work), priority); }
    // The lane of that name, made with `threads` threads the first time it is asked for; `keepThreads`: they stay
    // when idle, so that the next job finds its thread and that thread's memory warm; `atStop`: see the top of
    // this file. Later asks get the same lane.
    Lane& lane(const QString& name, int threads = 1, bool keepThreads = false, AtStop atStop = AtStop::waitForIt);

    // Runs `work` on the general lane once the work queued on the main thread by now has run (and freed what it
    // frees), unless the home has stopped by then.
    void runSoon(std::function<void()> work);
    // Runs `work(stopToken)` on the index's pool, below the interface's priority, and hands its result to `done`
    // on the main thread, unless `context` is gone or the home has stopped by then.
    template <typename Work, typename Done>
    void runBelowInterface(QObject* context, Work work, Done done) {
        startBelowInterface(context, [work = std::move(work), done = std::move(done)](const Courier& courier) mutable {
            courier.deliver([done, result = work(courier.stopToken())]() mutable { done(std::move(result)); });
        });
    }
    void startBelowInterface(QObject* context, std::function<void(const Courier&)> job);
    // A courier to `context` for work that runs elsewhere but reports back through the home (the index's passes).
    Courier courier(QObject* context);

    // ---- The launch's deferred work
    // Runs `work` now; while the launch work is held, once startHeldWork is called instead, unless `context` is
    // gone by then. Nothing once the home has stopped.
    void afterLaunch(QObject* context, std::function<void()> work);
    bool isHoldingLaunchWork() const { return holding_; }
    // Runs the held launch work in the order it came; from then on afterLaunch runs work at once. Does nothing the
    // second time.
    void startHeldWork();

    // ---- The end
    // See the top of this file. Does nothing the second time.
    void stop();
    bool isStopped() const { return stopped_; }
    // The names of the lanes whose work the stop let go.
    QStringList lanesLetGo() const;
    // For the end of the process, once the homes are gone. When every job any stop let go has ended: their pools
    // and threads are taken down, and true. False while one still runs: the process must then end without its
    // static destructors (std::_Exit), which could take down what the job is using.
    static bool finishLetGoWork();
    // Returns once no work is waiting or running on the lanes or the index's pool (for tests and benches; what
    // the work delivered is still queued on the main thread).
    void waitForIdle();

private:
    struct Held {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    sys::BackgroundPool& indexPool_;
    QObject receiver_;  // on the main thread: deliveries are queued to it
    std::shared_ptr<Courier::Link> link_;
    std::stop_source stopSource_;
    std::unique_ptr<Lane> general_;
    std::map<QString, std::unique_ptr<Lane>> lanes_;
    bool holding_ = false;
    std::vector<Held> held_;
    bool stopped_ = false;
};

}  // namespace ombrel
