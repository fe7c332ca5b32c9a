// What ParvaneMCP loads right after initialize, with steps that record what they are asked to do.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/embedding/SentenceEncoder.h"
#include "core/index/VaultIndex.h"
#include "core/sys/DiagnosticLog.h"
#include "mcp-helper/SearchTools.h"
#include "mcp-helper/SearchWarmUp.h"
#include "tests/support/FetchedPackages.h"
#include "tests/support/TempDir.h"

using namespace ombrel;
using namespace ombrel::mcp;

namespace {

struct Recorder {
    std::mutex mutex;
    int encoderLoads = 0;
    std::multiset<std::size_t> warmed, rehearsed, keywordsRehearsed;
    std::set<std::thread::id> keywordThreads;  // that rehearsed the keyword searches

    SearchWarmUp::Steps steps(std::set<std::size_t> withVectors, bool modelInstalled = true) {
        return {[modelInstalled] { return modelInstalled; },
                [withVectors](std::size_t v) { return withVectors.contains(v); },
                [this] {
                    std::lock_guard lock(mutex);
                    ++encoderLoads;
                },
                [this](std::size_t v) {
                    std::lock_guard lock(mutex);
                    warmed.insert(v);
                },
                [this](std::size_t v) {
                    std::lock_guard lock(mutex);
                    // Both loads are done by now.
                    EXPECT_EQ(encoderLoads, 1);
                    EXPECT_TRUE(warmed.contains(v));
                    rehearsed.insert(v);
                },
                [this](std::size_t v) {
                    std::lock_guard lock(mutex);
                    keywordsRehearsed.insert(v);
                    keywordThreads.insert(std::this_thread::get_id());
                }};
    }
};

void waitUntilIdle(const SearchWarmUp& warmUp) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (warmUp.busy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(warmUp.busy());
}

TEST(SearchWarmUp, WarmsEveryVaultsKeywordsAndOnlyVaultsWithVectorsAndTheEncoderForThem) {
    struct Case {
        const char* name;
        std::set<std::size_t> withVectors;
        bool modelInstalled;
        int encoderLoads;
        std::multiset<std::size_t> warmed;
    } cases[] = {
        {"two of three vaults have vectors", {0, 2}, true, 1, {0, 2}},
        {"no vault has vectors", {}, true, 0, {}},
        {"no model installed", {0, 1, 2}, false, 0, {}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        {
            SearchWarmUp warmUp(3, recorder.steps(c.withVectors, c.modelInstalled));
            EXPECT_FALSE(warmUp.busy()) << c.name;
            warmUp.start();
            warmUp.start();  // a second start starts nothing more
            waitUntilIdle(warmUp);
        }
        EXPECT_EQ(recorder.encoderLoads, c.encoderLoads) << c.name;
        EXPECT_EQ(recorder.warmed, c.warmed) << c.name;
        EXPECT_EQ(recorder.rehearsed, c.warmed) << c.name;
        EXPECT_EQ(recorder.keywordsRehearsed, (std::multiset<std::size_t>{0, 1, 2})) << c.name;
        // With nothing to load they are the whole warm-up, done before the first request is read, so that the
        // first search finds them done; beside loads, they run off the thread that reads the requests.
        EXPECT_EQ(recorder.keywordThreads == std::set{std::this_thread::get_id()}, c.encoderLoads == 0) << c.name;
    }
}

// The thread that reads the host's requests starts the warm-up and goes on at once: no step runs on it, the
// keyword searches included (they held the answer to initialize back for as long as they took).
TEST(SearchWarmUp, StartReturnsAtOnceAndAFailureOnlyLogs) {
    test::ScopedHome home;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false, started = false;
    std::set<std::size_t> warmed;
    const auto held = [&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    SearchWarmUp::Steps steps{
        [] { return true; },
        [](std::size_t) { return true; },
        [&] {
            held();
            throw std::runtime_error("the model files are unreadable");
        },
        [&](std::size_t v) {
            if (v == 0) throw std::runtime_error("the database is busy");
            std::lock_guard lock(mutex);
            warmed.insert(v);
        },
        [](std::size_t) {},
        [&](std::size_t) { held(); },
    };
    SearchWarmUp warmUp(2, steps);
    // Started on a thread of its own, so that a start that waited for a held step fails the test rather than
    // holding it.
    std::thread starting([&] {
        warmUp.start();
        std::lock_guard lock(mutex);
        started = true;
        released.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(released.wait_for(lock, std::chrono::seconds(20), [&] { return started; }))
            << "start() waited for a step of the warm-up";
        EXPECT_TRUE(warmUp.busy());
        release = true;
    }
    released.notify_all();
    starting.join();
    waitUntilIdle(warmUp);
    EXPECT_EQ(warmed, std::set<std::size_t>{1}) << "one vault's failure leaves the others warmed";
    DiagnosticLog::waitForPendingWrites();
    ASSERT_TRUE(DiagnosticLog::logFilePath());
    const std::string log = test::readAll(*DiagnosticLog::logFilePath());
    EXPECT_NE(log.find("ParvaneMCP: search warm-up failed — the model files are unreadable"), std::string::npos) << log;
    EXPECT_NE(log.find("ParvaneMCP: search warm-up failed — the database is busy"), std::string::npos) << log;
}

// The answer to initialize may wait for the loads a search needs (the keyword searches, the encoder, the vectors),
// never for the semantic rehearsal after them; with nothing to load they are done once start() returns.
TEST(SearchWarmUp, TheLoadsCanBeWaitedForWithoutTheRehearsalAfterThem) {
    std::mutex mutex;
    std::condition_variable released;
    bool encoderGoes = false, rehearsalGoes = false;
    const auto holdUntil = [&](const bool& go) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return go; });
    };
    const auto let = [&](bool& go) {
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        released.notify_all();
    };
    SearchWarmUp::Steps steps{
        [] { return true; },
        [](std::size_t) { return true; },
        [&] { holdUntil(encoderGoes); },
        [](std::size_t) {},
        [&](std::size_t) { holdUntil(rehearsalGoes); },
        [](std::size_t) {},
    };
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto aWhile = [&] { return now() + std::chrono::seconds(20); };
    SearchWarmUp warmUp(1, steps);
    EXPECT_FALSE(warmUp.waitForLoads(now())) << "nothing loads before start()";
    warmUp.start();
    EXPECT_FALSE(warmUp.waitForLoads(now())) << "the encoder is held";
    let(encoderGoes);
    EXPECT_TRUE(warmUp.waitForLoads(aWhile()));
    EXPECT_TRUE(warmUp.busy()) << "the rehearsal is still held";
    let(rehearsalGoes);
    waitUntilIdle(warmUp);

    Recorder recorder;
    SearchWarmUp keywordsOnly(2, recorder.steps({}));
    keywordsOnly.start();
    EXPECT_TRUE(keywordsOnly.waitForLoads(now()));
}

// A search that comes while the real warm-up loads (the encoder and the vault's vectors under way, the keyword
// search rehearsed beside them, the warm-up's last step held until the search has answered) answers exactly as
// the same search does once everything is warm. The vault is indexed and embedded by another process, so that
// this one loads the encoder only in its warm-up.
TEST(SearchWarmUp, ASearchSentBeforeItEndsAnswersAsAWarmOne) {
    OMBREL_SKIP_UNLESS_FETCHED(embedding::SentenceEncoder::defaultDirectory(), "the embedding model");
    test::ScopedHome home;
    test::TempDir vault;
    vault.write("Reactor.md", "Containment failures in nuclear power plants.\n");
    vault.write("Cooking.md", "How to bake sourdough bread at home.\n");
    vault.write("Plants.md", "Watering house plants in winter.\n");
    for (const char* command : {" index ", " embed "}) {
        int status = -1;
        const std::string out =
            test::runCommand(test::shellQuote(OMBREL_PROBE_PATH) + command + test::shellQuote(vault.path()), &status);
        ASSERT_EQ(status, 0) << out;
    }
    OpenVaults vaults;
    vaults.add(std::make_unique<VaultIndex>(vault.path(), VaultIndex::indexDirectory()));
    const SearchTools tools(vaults);

    const SearchWarmUp::Steps real = SearchWarmUp::stepsFor(vaults);
    std::mutex mutex;
    std::condition_variable changed;
    bool loading = false, answered = false;
    SearchWarmUp::Steps steps = real;
    steps.loadEncoder = [&] {
        {
            std::lock_guard lock(mutex);
            loading = true;
        }
        changed.notify_all();
        real.loadEncoder();
    };
    steps.rehearse = [&](std::size_t v) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return answered; });
        }
        real.rehearse(v);
    };
    const auto answer = [&] {
        {
            std::lock_guard lock(mutex);
            answered = true;
        }
        changed.notify_all();
    };
    const Json arguments = {{"query", "atomic energy accidents"}};
    Json first;
    {
        SearchWarmUp warmUp(vaults.size(), steps);
        warmUp.start();
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return loading; }));
        }
        first = tools.searchNotes(ToolArguments(arguments));
        EXPECT_TRUE(warmUp.busy()) << "the search came before the warm-up ended";
        answer();
        waitUntilIdle(warmUp);
    }
    const Json warm = tools.searchNotes(ToolArguments(arguments));
    EXPECT_EQ(first, warm);
    // Found by meaning alone: the encoder and the vectors served the first search.
    EXPECT_NE(warm.dump().find("## Reactor.md"), std::string::npos) << warm.dump();
}

}  // namespace
