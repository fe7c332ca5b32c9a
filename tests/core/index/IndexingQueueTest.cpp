/*
 * Checks how simultaneous calls to one queue's run() are folded into passes and which outcome each
 * caller gets back. The two concurrent tests hold their first pass on a shared future, start more
 * callers, and release it once waitingCallers() reports them all, so joining does not hang on
 * timing. forDatabase() hands out queues by path, so each test names paths of its own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/index/IndexingQueue.h"

namespace ombrel {
namespace {

// Tests the condition before the clock, so one that already holds succeeds even past the deadline;
// false means 20 seconds went by.
template <class Condition>
bool waitFor(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(IndexingQueue, RequestsDuringAPassShareOneWaitingPass) {
    auto& queue = IndexingQueue::forDatabase("/queue-test/one.sqlite");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> passes{0}, running{0}, overlapped{0};
    std::vector<bool> flags;
    std::mutex flagsMutex;
    auto pass = [&](bool hidden) {
        // A pass entering while another is still inside sees 2 here and is counted as an overlap.
        if (++running > 1) ++overlapped;
        // The old value is 0 for the first pass alone, and passes already reads 1 while it waits.
        if (passes++ == 0) released.wait();
        std::lock_guard l(flagsMutex);
        flags.push_back(hidden);
        --running;
        return IndexingQueue::Outcome{};
    };

    std::jthread first([&] { queue.run(false, pass); });
    ASSERT_TRUE(waitFor([&] { return passes.load() == 1; }));
    std::vector<std::jthread> later;
    for (int i = 0; i < 4; ++i) later.emplace_back([&, i] { queue.run(i == 3, pass); });
    // Released any earlier, a late caller could miss the shared pass and raise the count to 3.
    ASSERT_TRUE(waitFor([&] { return queue.waitingCallers() == 4; }));
    release.set_value();
    first.join();
    // Destroying the jthreads joins them, so the counts below are final.
    later.clear();

    EXPECT_EQ(passes.load(), 2);
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_EQ(flags.size(), 2u);

    queue.run(true, pass);  // nothing running: a pass of its own
    EXPECT_EQ(passes.load(), 3);
}

// A request that joined a failed pass fails with it: it must not report success for a pass that wrote nothing.
TEST(IndexingQueue, EveryRequestGetsTheOutcomeOfThePassThatServedIt) {
    auto& queue = IndexingQueue::forDatabase("/queue-test/outcome.sqlite");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> passes{0};
    auto pass = [&](bool) -> IndexingQueue::Outcome {
        if (passes++ == 0) {
            released.wait();
            return std::nullopt;
        }
        return "database or disk is full";
    };

    // An empty outcome means success, so the text shows up a result that was never assigned.
    IndexingQueue::Outcome first = "not run";
    std::jthread runner([&] { first = queue.run(false, pass); });
    ASSERT_TRUE(waitFor([&] { return passes.load() == 1; }));
    std::vector<IndexingQueue::Outcome> joined(3, "not run");
    std::vector<std::jthread> later;
    // Each thread writes to its own element; the vector keeps its size, so the references stay
    // valid.
    for (auto& outcome : joined) later.emplace_back([&] { outcome = queue.run(false, pass); });
    ASSERT_TRUE(waitFor([&] { return queue.waitingCallers() == 3; }));
    release.set_value();
    runner.join();
    later.clear();

    EXPECT_EQ(passes.load(), 2);
    EXPECT_EQ(first, std::nullopt);
    for (const auto& outcome : joined) EXPECT_EQ(outcome, "database or disk is full");
    // The earlier failure does not stick to the queue.
    EXPECT_EQ(queue.run(false, [](bool) { return IndexingQueue::Outcome{}; }), std::nullopt);
}

TEST(IndexingQueue, OneQueuePerDatabase) {
    EXPECT_EQ(&IndexingQueue::forDatabase("/queue-test/a.sqlite"), &IndexingQueue::forDatabase("/queue-test/a.sqlite"));
    EXPECT_NE(&IndexingQueue::forDatabase("/queue-test/a.sqlite"), &IndexingQueue::forDatabase("/queue-test/b.sqlite"));
}

}  // namespace
}  // namespace ombrel
