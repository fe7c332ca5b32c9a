#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "core/index/IndexingRunner.h"
#include "core/sys/BackgroundPool.h"

namespace ombrel {
namespace {

template <class Condition>
bool waitFor(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A pass that holds until released, and counts.
struct GatedPasses {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> passes{0}, running{0}, overlapped{0};
    std::mutex mutex;
    std::vector<std::pair<bool, PassScope>> seen;

    IndexingRunner::Pass pass() {
        return [this](bool hidden, const PassScope& scope) {
            if (++running > 1) ++overlapped;
            if (passes++ == 0) released.wait();
            {
                std::lock_guard l(mutex);
                seen.emplace_back(hidden, scope);
            }
            --running;
            return IndexingRunner::Outcome{};
        };
    }
};

TEST(IndexingRunner, RequestsDuringAPassShareOneWaitingPass) {
    auto& runner = IndexingRunner::forDatabase("/runner-test/one.sqlite");
    GatedPasses gate;
    std::jthread first([&] { runner.run(false, PassScope::all(), gate.pass()); });
    ASSERT_TRUE(waitFor([&] { return gate.passes.load() == 1; }));
    std::vector<std::jthread> later;
    for (int i = 0; i < 4; ++i) later.emplace_back([&, i] { runner.run(i == 3, PassScope::all(), gate.pass()); });
    ASSERT_TRUE(waitFor([&] { return runner.waitingCallers() == 4; }));
    gate.release.set_value();
    first.join();
    later.clear();

    EXPECT_EQ(gate.passes.load(), 2);
    EXPECT_EQ(gate.overlapped.load(), 0);

    runner.run(true, PassScope::all(), gate.pass());  // nothing running: a pass of its own
    EXPECT_EQ(gate.passes.load(), 3);
}

// A request that joined a failed pass fails with it: it must not report success for a pass that wrote nothing.
TEST(IndexingRunner, EveryRequestGetsTheOutcomeOfThePassThatServedIt) {
    auto& runner = IndexingRunner::forDatabase("/runner-test/outcome.sqlite");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> releaseSecond;
    std::shared_future<void> secondReleased = releaseSecond.get_future().share();
    std::atomic<int> passes{0};
    auto pass = [&](bool, const PassScope&) -> IndexingRunner::Outcome {
        const int number = ++passes;
        if (number == 1) {
            released.wait();
            return std::nullopt;
        }
        if (number == 2) {
            secondReleased.wait();
            return "database or disk is full";
        }
        return std::nullopt;
    };

    IndexingRunner::Outcome first = "not run";
    std::jthread runner1([&] { first = runner.run(false, PassScope::all(), pass); });
    ASSERT_TRUE(waitFor([&] { return passes.load() == 1; }));
    std::vector<IndexingRunner::Outcome> joined(3, "not run");
    std::vector<std::jthread> later;
    for (auto& outcome : joined) later.emplace_back([&] { outcome = runner.run(false, PassScope::of({"a.md"}), pass); });
    ASSERT_TRUE(waitFor([&] { return runner.waitingCallers() == 3; }));
    release.set_value();
    runner1.join();
    ASSERT_TRUE(waitFor([&] { return passes.load() == 2; }));
    // A caller that joins the pass after the failing one gets its own pass's outcome, and those of the failing
    // one keep theirs even though a later pass has ended before they woke.
    IndexingRunner::Outcome third = "not run";
    std::jthread runner3([&] { third = runner.run(false, PassScope::all(), pass); });
    ASSERT_TRUE(waitFor([&] { return runner.waitingCallers() == 4; }));
    releaseSecond.set_value();
    runner3.join();
    later.clear();

    EXPECT_EQ(passes.load(), 3);
    EXPECT_EQ(first, std::nullopt);
    for (const auto& outcome : joined) EXPECT_EQ(outcome, "database or disk is full");
    EXPECT_EQ(third, std::nullopt);
    EXPECT_EQ(runner.run(false, PassScope::all(), [](bool, const PassScope&) { return IndexingRunner::Outcome{}; }),
              std::nullopt);
}

TEST(IndexingRunner, QueuedRequestsHoldNoThreadAndMergeTheirScopes) {
    auto& runner = IndexingRunner::forDatabase("/runner-test/two.sqlite");
    GatedPasses gate;
    std::atomic<int> done{0};
    runner.request(false, PassScope::of({"a.md"}), gate.pass(), [&] { ++done; });
    ASSERT_TRUE(waitFor([&] { return gate.passes.load() == 1; }));
    // A burst while the first pass runs: they wait as one pass, and no pool thread waits with them.
    for (const char* path : {"b.md", "c/d.md", "b.md"}) runner.request(false, PassScope::of({path}), gate.pass(), [&] { ++done; });
    runner.request(true, PassScope::of({"e.md"}), gate.pass(), [&] { ++done; });
    std::promise<void> otherWork;
    sys::BackgroundPool::shared().post([&] { otherWork.set_value(); });
    EXPECT_EQ(otherWork.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the pool's other thread is free";
    EXPECT_EQ(done.load(), 0);

    gate.release.set_value();
    ASSERT_TRUE(waitFor([&] { return done.load() == 5; }));
    EXPECT_EQ(gate.passes.load(), 2);
    ASSERT_EQ(gate.seen.size(), 2u);
    EXPECT_TRUE(gate.seen[1].first) << "the latest flag";
    EXPECT_FALSE(gate.seen[1].second.everything);
    EXPECT_EQ(gate.seen[1].second.paths, (std::vector<std::string>{"b.md", "c/d.md", "e.md"}));

    PassScope merged = PassScope::of({"x.md"});
    merged.merge(PassScope::all());
    EXPECT_TRUE(merged.everything);
}

// The app's quit: the pass running ends as it would, the one waiting after it ends without running once the pool's
// jobs are asked to stop, and every caller hears of its end; later requests run again.
TEST(IndexingRunner, AWaitingPassEndsWithoutRunningOnceThePoolsJobsAreStopped) {
    auto& runner = IndexingRunner::forDatabase("/runner-test/stopped.sqlite");
    GatedPasses gate;
    std::atomic<int> done{0};
    runner.request(false, PassScope::all(), gate.pass(), [&] { ++done; });
    ASSERT_TRUE(waitFor([&] { return gate.passes.load() == 1; }));
    runner.request(false, PassScope::of({"b.md"}), gate.pass(), [&] { ++done; });
    IndexingRunner::Outcome joined = "not run";
    std::jthread caller([&] { joined = runner.run(false, PassScope::all(), gate.pass()); });
    ASSERT_TRUE(waitFor([&] { return runner.waitingCallers() == 1; }));

    std::jthread stopping([] { sys::BackgroundPool::shared().stopJobs(); });
    ASSERT_TRUE(waitFor([] { return sys::BackgroundPool::shared().stopToken().stop_requested(); }));
    gate.release.set_value();
    stopping.join();
    caller.join();
    EXPECT_EQ(gate.passes.load(), 1) << "the waiting pass never ran";
    EXPECT_EQ(done.load(), 2);
    EXPECT_EQ(joined, "the pass was stopped before it started");

    runner.request(false, PassScope::all(), gate.pass(), [&] { ++done; });
    ASSERT_TRUE(waitFor([&] { return done.load() == 3; }));
    EXPECT_EQ(gate.passes.load(), 2);
}

TEST(IndexingRunner, OneRunnerPerDatabase) {
    EXPECT_EQ(&IndexingRunner::forDatabase("/runner-test/a.sqlite"), &IndexingRunner::forDatabase("/runner-test/a.sqlite"));
    EXPECT_NE(&IndexingRunner::forDatabase("/runner-test/a.sqlite"), &IndexingRunner::forDatabase("/runner-test/b.sqlite"));
}

TEST(BackgroundPool, RunsJobsBelowNormalPriorityAndWaitsForIdle) {
    sys::BackgroundPool pool(2, 7);
    std::atomic<int> niceness{-100};
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
        pool.post([&] {
            errno = 0;
            niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            ++ran;
        });
    }
    pool.waitForIdle();
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(niceness.load(), std::min(::getpriority(PRIO_PROCESS, 0) + 7, 19));
    EXPECT_LE(pool.threadCount(), 2u);
}

// A stop asks the jobs running and waiting to end and returns once none is left: the running one sees its token
// stopped, the one waiting starts with it stopped; the pool then takes jobs with a fresh token.
TEST(BackgroundPool, StopJobsAsksEveryJobToEndAndWaitsForIt) {
    sys::BackgroundPool pool(1, 0);
    std::atomic<bool> started{false}, runningSawStop{false}, waitingSawStop{false};
    pool.post([&] {
        started = true;
        const std::stop_token stop = pool.stopToken();
        while (!stop.stop_requested()) std::this_thread::yield();
        runningSawStop = true;
    });
    pool.post([&] { waitingSawStop = pool.stopToken().stop_requested(); });
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    EXPECT_FALSE(pool.isIdle());
    pool.stopJobs();
    EXPECT_TRUE(runningSawStop);
    EXPECT_TRUE(waitingSawStop);
    EXPECT_TRUE(pool.isIdle());

    std::atomic<bool> laterSawStop{true};
    pool.post([&] { laterSawStop = pool.stopToken().stop_requested(); });
    pool.waitForIdle();
    EXPECT_FALSE(laterSawStop);
}

}  // namespace
}  // namespace ombrel
