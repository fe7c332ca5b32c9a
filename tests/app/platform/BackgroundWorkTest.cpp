// The app's home for work off the main thread: results reach only contexts that still exist, the stop drops what
// waits and waits for what runs (which sees its stop token), the index's pool is stopped with it, a named lane runs
// one job at a time, a lane made to be let go is waited for only a moment, and the launch's held work runs in order
// once started and never after the stop.
#include "app/platform/BackgroundWork.h"
#include "core/sys/BackgroundPool.h"
#include "core/sys/DiagnosticLog.h"
#include "tests/app/support/ScopedAppHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace ombrel {
namespace {

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

TEST(BackgroundWorkTest, ResultsReachOnlyTheContextsStillThere) {
    BackgroundWork background;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    std::latch release(1);
    QStringList delivered;
    background.run(&kept, [] { return QStringLiteral("kept"); }, [&](const QString& r) { delivered << r; });
    background.run(
        gone.get(),
        [&] {
            release.wait();
            return QStringLiteral("gone");
        },
        [&](const QString& r) { delivered << r; });
    ASSERT_TRUE(waitUntil([&] { return delivered == QStringList{"kept"}; }));
    gone.reset();
    release.count_down();
    background.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, QStringList{"kept"});
}

// The quit: the work running is told to stop and waited for, what waits never starts, and nothing is delivered
// or started afterwards. The index's pool is stopped too, and takes jobs again after.
TEST(BackgroundWorkTest, StopAsksTheRunningWorkToStopWaitsForItAndDropsTheRest) {
    sys::BackgroundPool indexPool(1, 0);
    auto background = std::make_unique<BackgroundWork>(BackgroundWork::Launch::started, &indexPool);
    QObject context;
    const int threads = background->general().threadCount();
    std::atomic<int> running{0}, stoppedSeen{0}, startedLater{0};
    std::atomic<bool> indexJobSawStop{false};
    int delivered = 0;
    // Every thread of the general lane busy until asked to stop, and one more job waiting behind them.
    for (int i = 0; i < threads; ++i) {
        background->start(&context, [&](const BackgroundWork::Courier& courier) {
            ++running;
            while (!courier.stopToken().stop_requested()) std::this_thread::yield();
            ++stoppedSeen;
            courier.deliver([&] { ++delivered; });
        });
    }
    background->run(&context, [&] { return ++startedLater; }, [&](int) { ++delivered; });
    background->runBelowInterface(
        &context,
        [&](const std::stop_token& stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            indexJobSawStop = true;
            return 0;
        },
        [&](int) { ++delivered; });
    ASSERT_TRUE(waitUntil([&] { return running == threads; }));

    background->stop();
    EXPECT_EQ(stoppedSeen.load(), threads);
    EXPECT_TRUE(indexJobSawStop);
    EXPECT_EQ(startedLater.load(), 0) << "waiting work is dropped";
    EXPECT_TRUE(indexPool.isIdle());
    background->run(&context, [&] { return ++startedLater; }, [&](int) { ++delivered; });
    background->afterLaunch(&context, [&] { ++delivered; });
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0) << "nothing is delivered after the stop";
    EXPECT_EQ(startedLater.load(), 0) << "nothing starts after the stop";

    std::atomic<bool> ranLater{false};
    indexPool.post([&] { ranLater = !indexPool.stopToken().stop_requested(); });
    indexPool.waitForIdle();
    EXPECT_TRUE(ranLater) << "the index's pool takes jobs again";
    background.reset();
}

// A lane made to be let go (work whose result the quit throws away): the stop waits a moment for it, then returns
// while its job still runs in a step that sees no stop, and the home may go. The job's delivery reaches nothing, and
// once it has ended its threads are taken down. Work that sees the stop within the moment is not let go, and the
// other lanes are waited for as before.
TEST(BackgroundWorkTest, AtTheStopALetGoLanesWorkIsWaitedForAMomentThenLetGo) {
    struct Job {
        std::latch release{1};
        std::atomic<bool> running{false}, sawStop{false}, ended{false}, delivered{false};
    };
    const auto stuck = std::make_shared<Job>(), quick = std::make_shared<Job>(), waited = std::make_shared<Job>();
    QObject context;
    auto home = std::make_unique<BackgroundWork>();
    using AtStop = BackgroundWork::AtStop;
    home->lane(QStringLiteral("stuck"), 1, false, AtStop::letGo).start(&context, [stuck](const auto& courier) {
        stuck->running = true;
        stuck->release.wait();
        stuck->sawStop = courier.stopToken().stop_requested();
        courier.deliver([stuck] { stuck->delivered = true; });
        stuck->ended = true;
    });
    for (const auto& [name, job, atStop] :
         {std::tuple{"quick", quick, AtStop::letGo}, {"waited", waited, AtStop::waitForIt}}) {
        home->lane(QString::fromLatin1(name), 1, false, atStop).start(&context, [job](const auto& courier) {
            job->running = true;
            while (!courier.stopToken().stop_requested()) std::this_thread::yield();
            job->ended = true;
        });
    }
    ASSERT_TRUE(waitUntil([&] { return stuck->running && quick->running && waited->running; }));

    home->stop();
    EXPECT_FALSE(stuck->ended) << "the stop returned while the job ran";
    EXPECT_TRUE(quick->ended);
    EXPECT_TRUE(waited->ended);
    EXPECT_EQ(home->lanesLetGo(), QStringList{"stuck"});
    EXPECT_FALSE(BackgroundWork::finishLetGoWork());
    home.reset();

    stuck->release.count_down();
    ASSERT_TRUE(waitUntil([&] { return BackgroundWork::finishLetGoWork(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stuck->sawStop);
    EXPECT_TRUE(stuck->ended);
    EXPECT_FALSE(stuck->delivered) << "nothing is delivered after the stop";
}

TEST(BackgroundWorkTest, ANamedLaneRunsOneJobAtATimeAndIsTheSameLaneEachTime) {
    BackgroundWork background;
    BackgroundWork::Lane& lane = background.lane(QStringLiteral("one at a time"));
    EXPECT_EQ(&background.lane(QStringLiteral("one at a time"), 4), &lane);
    EXPECT_EQ(lane.threadCount(), 1);
    std::atomic<int> inside{0}, most{0};
    std::mutex orderMutex;
    std::vector<int> order;
    for (int i = 0; i < 8; ++i) {
        lane.run([&, i] {
            most = std::max(most.load(), ++inside);
            std::this_thread::yield();
            {
                const std::lock_guard lock(orderMutex);
                order.push_back(i);
            }
            --inside;
        });
    }
    background.waitForIdle();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// The launch's deferred work waits for the start and then runs in the order it came, without the work of a context
// gone meanwhile; from then on it runs at once. A home made started never holds it, and a stop drops what is held.
TEST(BackgroundWorkTest, HeldLaunchWorkRunsInOrderOnceStartedAndNeverAfterTheStop) {
    BackgroundWork launch(BackgroundWork::Launch::held);
    QObject context;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    EXPECT_TRUE(launch.isHoldingLaunchWork());
    launch.afterLaunch(&context, [&] { ran << "first"; });
    launch.afterLaunch(gone.get(), [&] { ran << "gone"; });
    launch.afterLaunch(&context, [&] {
        ran << "second";
        launch.afterLaunch(&context, [&] { ran << "asked while starting"; });
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());
    gone.reset();
    launch.startHeldWork();
    EXPECT_EQ(ran, (QStringList{"first", "second", "asked while starting"}));
    EXPECT_FALSE(launch.isHoldingLaunchWork());
    launch.afterLaunch(&context, [&] { ran << "later"; });
    EXPECT_EQ(ran.last(), "later");

    BackgroundWork started;
    started.afterLaunch(&context, [&] { ran << "at once"; });
    EXPECT_EQ(ran.last(), "at once");

    BackgroundWork quitBeforeTheWindow(BackgroundWork::Launch::held);
    quitBeforeTheWindow.afterLaunch(&context, [&] { ran << "never"; });
    quitBeforeTheWindow.stop();
    quitBeforeTheWindow.startHeldWork();
    EXPECT_FALSE(ran.contains("never"));
}


// A job that throws fails alone: the app goes on, its lane runs the next job, what it would have delivered never
// comes, and the diagnostic log says which lane's job failed and why.
TEST(BackgroundWorkTest, AJobThatThrowsFailsAloneAndItsLaneGoesOn) {
    test::ScopedAppHome home;  // the log's folder, before its first line
    BackgroundWork background;
    QObject context;
    QStringList delivered;
    BackgroundWork::Lane& lane = background.lane(QStringLiteral("writes"));
    lane.run(
        &context, []() -> QString { throw std::runtime_error("no room"); },
        [&](const QString& result) { delivered << result; });
    lane.start(&context, [](const BackgroundWork::Courier&) { throw std::bad_alloc(); });
    background.run([] { throw 42; });
    lane.run(&context, [] { return QStringLiteral("next"); }, [&](const QString& result) { delivered << result; });
    ASSERT_TRUE(waitUntil([&] { return delivered == QStringList{"next"}; }));
    background.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, QStringList{"next"});

    DiagnosticLog::waitForPendingWrites();
    ASSERT_TRUE(DiagnosticLog::logFilePath());
    QFile log(QString::fromStdString(*DiagnosticLog::logFilePath()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    for (const char* line : {"A job on the writes lane failed: no room", "A job on the writes lane failed: std::bad_alloc",
                             "A job on the general lane failed\n"})
        EXPECT_TRUE(logged.contains(QString::fromUtf8(line))) << line << " not in:\n" << logged.toStdString();
}

}  // namespace
}  // namespace ombrel
