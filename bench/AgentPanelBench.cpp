// agent-panel-bench [--runs N]
// The agent panel offscreen over a restored conversation, with a scripted model in place of the LLM service. Each
// figure is a ratio to a floor measured in the same run:
//   - one streamed piece into the last bubble (the row's update, the layout and the scroll) with 2,000 earlier
//     messages, beside the same with 20; target at most 1.5x, and under 4 ms;
//   - the first show of the panel over a restored 2,000-message history, beside 20 messages; target at most 1.5x;
//   - the first send into a restored 2,000-message history: the longest main-thread turn until the list has
//     reached the bottom (rows are built in batches); target under 50 ms;
//   - an unrelated preference write with a 6 MB history stored, beside the same write with none; target at most
//     1.2x.
#include "app/agent/AgentMessageList.h"
#include "app/agent/AgentPanel.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/LlmClient.h"
#include "app/platform/Preferences.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "tests/app/support/MemoryKeyStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace ombrel;
using namespace ombrel::bench;

// A reply the bench writes piece by piece.
class ScriptedStream final : public LlmStream {
public:
    void cancel() override { deliverEnd(LlmStreamEnd{std::nullopt, true}); }
    void push(const QString& text) { deliverChunk(LlmChunk::TextDelta{text}); }
};

class ScriptedClient final : public LlmClient {
public:
    LlmStream* stream(const LlmRequest&) override {
        last = new ScriptedStream;
        return last;
    }
    ScriptedStream* last = nullptr;
};

QList<ChatPanelMessage> conversation(int count) {
    QList<ChatPanelMessage> messages;
    for (int i = 0; i < count; ++i)
        messages << ChatPanelMessage{QUuid::createUuid(), i % 2 ? Role::Assistant : Role::User,
                                     QStringLiteral("Message %1: a sentence or two about the notes, as a reply would "
                                                    "hold, with [Searching: something] now and then.").arg(i),
                                     double(i), {}};
    return messages;
}

struct Bench {
    test::MemoryKeyStore keys;
    std::shared_ptr<ChatHistoryStore> history = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();

    Bench() { keys.items.insert(QStringLiteral("anthropic"), "sk-ant-bench-key"); }

    AgentServices services() {
        AgentServices s;
        s.keyStore = &keys;
        s.makeClient = [client = client](const QString&) -> std::unique_ptr<LlmClient> {
            // The session owns what it is given; the bench keeps its own view of the same client.
            struct Forward final : LlmClient {
                std::shared_ptr<ScriptedClient> to;
                LlmStream* stream(const LlmRequest& r) override { return to->stream(r); }
            };
            auto forward = std::make_unique<Forward>();
            forward->to = client;
            return forward;
        };
        s.history = history;
        s.log = [](const QString&) {};
        return s;
    }

    void store(int count) {
        history->save(encodeChatHistory(conversation(count)));
        history->waitForWrites();
    }

    std::unique_ptr<AgentPanel> show() {
        auto panel = std::make_unique<AgentPanel>(services(), nullptr, nullptr);
        panel->resize(380, 800);
        panel->show();
        waitUntil([&] { return panel->session().isKeyLoaded(); }, 10);
        QCoreApplication::processEvents();
        return panel;
    }

    static bool atBottom(AgentMessageList* list) {
        return !list->isScrollPending() && list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
    }

    // Median milliseconds of one streamed piece with `count` earlier messages.
    double streamedPiece(int count, int runs) {
        store(count);
        auto panel = show();
        panel->session().setDraft(QStringLiteral("go"));
        panel->session().send();
        waitUntil([&] { return atBottom(panel->messageList()); }, 60);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            times.push_back(timedMs([&] {
                client->last->push(QStringLiteral("piece %1 of the answer, ").arg(i));
                QCoreApplication::processEvents();
            }));
            waitUntil([&] { return atBottom(panel->messageList()); }, 5);
        }
        panel->session().stop();
        return median(times);
    }

    double firstShow(int count, int runs) {
        store(count);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) times.push_back(timedMs([&] { show(); }));
        return median(times);
    }

    // The longest gap between turns of the event loop from a send until the list reached the bottom.
    double longestTurnOfFirstSend(int count) {
        store(count);
        auto panel = show();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.nsecsElapsed() - last);
            last = clock.nsecsElapsed();
        });
        panel->session().setDraft(QStringLiteral("go"));
        last = clock.nsecsElapsed();
        tick.start();
        panel->session().send();
        waitUntil([&] { return atBottom(panel->messageList()); }, 60);
        tick.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        panel->session().stop();
        return double(longest) / 1e6;
    }

    static double preferenceWrite(Preferences& preferences, int runs) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back(timedMs([&] {
                preferences.setBool(QStringLiteral("bench.unrelated"), i % 2 == 0);
                preferences.waitForWrites();
            }));
        return median(times);
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(3, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: agent-panel-bench [--runs N]\n");
            return 2;
        }
    }
    const fs::path home = fs::temp_directory_path() / ("ombrel-agent-panel-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    int failed = 0;
    const auto report = [&failed](const char* what, double value, double floor, double target) {
        const double ratio = value / std::max(floor, 1e-6);
        std::printf("%-58s %8.3f ms / %8.3f ms = %5.2fx (target <= %.1fx)%s\n", what, value, floor, ratio, target,
                    ratio <= target ? "" : "  OVER");
        if (ratio > target) ++failed;
    };
    {
        Bench bench;
        const double small = bench.streamedPiece(20, runs);
        const double large = bench.streamedPiece(2000, runs);
        report("streamed piece, 2,000 messages vs 20", large, small, 1.5);
        std::printf("%-58s %8.3f ms (target < 4 ms)%s\n", "streamed piece, 2,000 messages", large,
                    large < 4 ? "" : "  OVER");
        if (large >= 4) ++failed;
    }
    {
        Bench bench;
        const int showRuns = std::max(3, runs / 5);
        const double small = bench.firstShow(20, showRuns);
        const double large = bench.firstShow(2000, showRuns);
        report("first show, 2,000 messages vs 20", large, small, 1.5);
    }
    {
        Bench bench;
        const double longest = bench.longestTurnOfFirstSend(2000);
        std::printf("%-58s %8.3f ms (target < 50 ms)%s\n", "longest main-thread turn, first send into 2,000", longest,
                    longest < 50 ? "" : "  OVER");
        if (longest >= 50) ++failed;
    }
    {
        Bench bench;
        Preferences preferences(Preferences::defaultFilePath());
        QList<ChatPanelMessage> big = conversation(2000);
        for (ChatPanelMessage& m : big) m.content = QString(3000, QLatin1Char('x'));  // about 6 MB in all
        const QByteArray bigHistory = encodeChatHistory(big);
        // The two cases alternate over five rounds, each starting with nothing left to write back, so neither the
        // machine's drift nor the 6 MB just stored weighs on one case only.
        std::vector<double> noneTimes;
        std::vector<double> withTimes;
        const int perRound = std::max(3, runs / 5);
        for (int round = 0; round < 5; ++round) {
            for (const bool stored : {false, true}) {
                bench.history->save(stored ? bigHistory : QByteArray());
                bench.history->waitForWrites();
                ::sync();
                (stored ? withTimes : noneTimes).push_back(Bench::preferenceWrite(preferences, perRound));
            }
        }
        const double none = median(noneTimes);
        const double withHistory = median(withTimes);
        report("preference write, 6 MB history stored vs none", withHistory, none, 1.2);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return failed == 0 ? 0 : 1;
}
