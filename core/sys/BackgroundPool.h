// A small pool of threads below the interface's priority, for the long work of the index: indexing passes and
// embedding runs. Each thread lowers its own priority once, when it starts, and the threads a job starts
// inherit it. Jobs run in the order they were posted; a job waiting for a thread holds none. Threads are made
// on the first post, so a process that never posts has none.
//
// A program that ends while a job runs must ask its jobs to stop and wait for them (stopJobs) before it takes
// down what they use: the jobs see the request through stopToken() and end early.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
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
    // Asks every job waiting or running to stop, and returns once none is left: from now until then the token
    // of stopToken() is stopped, and jobs still waiting, or posted meanwhile, run with it stopped (a job checks
    // it and ends at once, so whoever waits for its end is not left waiting). The pool then takes jobs as before.
    void stopJobs();
    // What a job checks, when it starts and between its steps, to end early: stopped while stopJobs runs.
    std::stop_token stopToken() const;
    // Whether no job is waiting or running now.
    bool isIdle() const;

    std::size_t threadCount() const { return threadCount_; }

private:
    void work();

    const std::size_t threadCount_;
    const int niceness_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::stop_source stopSource_;  // replaced by a fresh one once a stopJobs has seen every job end
};

}  // namespace ombrel::sys
