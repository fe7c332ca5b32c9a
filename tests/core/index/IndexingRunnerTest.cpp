#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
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

}  // namespace
}  // namespace ombrel
