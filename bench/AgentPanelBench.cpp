// agent-panel-bench [--runs N] [--work DIR]
// The agent panel offscreen, with a scripted model in place of the LLM service. Each figure is beside a floor
// measured in the same run, or beside its target:
//   - a 200 KB reply of the rust-web-src corpus (paragraphs, long lines, accented letters composed and decomposed)
//     streamed into a bubble in 10-character and in 1,000-character pieces, each piece given its own turn of the
//     event loop, until the bubble shows all of it with the list at the bottom, beside the same reply set at once
//     (one piece); target at most 2x; and the longest turn of the event loop meanwhile, target at most 50 ms;
//   - one 5 MB piece without a break opportunity (the corpus as hex digits): its display time, and the longest turn
//     of the event loop meanwhile, target at most 50 ms;
//   - one streamed piece into the last bubble with 2,000 earlier messages, beside the same with 20: the main
//     thread's own time from the piece's arrival until the bubble shows it and the list has scrolled to it; target
//     at most 1.5x, and under 4 ms;
//   - the first show of the panel over a restored 2,000-message history, beside 20 messages; target at most 1.5x;
//   - the first send into a restored 2,000-message history: the longest main-thread turn until the list has
//     reached the bottom (rows are built in batches); target under 50 ms;
//   - an unrelated preference write with a 6 MB history stored, beside the same write with none; target at most
//     1.2x.
#include "app/agent/AgentMessageList.h"
#include "app/agent/AgentMessageRow.h"
#include "app/agent/AgentPanel.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/LlmClient.h"
#include "app/platform/Preferences.h"
#include "bench/BenchSupport.h"
#include "bench/EventLoopWaits.h"
#include "bench/MarkdownCorpus.h"
#include "tests/app/support/MemoryKeyStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <time.h>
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
    // The reply ends as a message stop and the end of the stream: the turn is over.
    void end() {
        deliverChunk(LlmChunk::MessageStop{QStringLiteral("end_turn")});
        deliverEnd(LlmStreamEnd{});
    }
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

    // The main thread's own milliseconds (asleep in the event loop not counted).
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    // Runs the event loop, asleep while it has nothing to do, until `done` holds.
    static bool idleUntil(const std::function<bool()>& done, double seconds) {
        QElapsedTimer clock;
        clock.start();
        QTimer wake;  // so that a wait without events still looks at the clock
        wake.start(100);
        while (!done()) {
            if (clock.elapsed() > seconds * 1000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // The last bubble shows `length` characters, all laid out, and the list rests at the bottom.
    static bool shown(AgentPanel& panel, qsizetype length) {
        AgentMessageList* list = panel.messageList();
        AgentMessageRow* row = list->row(list->builtRowCount() - 1);
        return row && row->bubble()->text().size() == length && !row->bubble()->isLayoutPending() && atBottom(list);
    }

    // The main thread's own milliseconds per streamed piece with `count` earlier messages, pieces arriving every
    // 20 ms (as a fast model sends them), over `pieces` pieces until the bubble shows the last one and the list
    // has scrolled to it: every piece's share of the layout, the painting and the scrolling.
    double streamedPiece(int count, int pieces) {
        store(count);
        auto panel = show();
        panel->session().setDraft(QStringLiteral("go"));
        panel->session().send();
        idleUntil([&] { return atBottom(panel->messageList()); }, 60);
        int sent = 0;
        qsizetype length = 0;
        QTimer pace;
        pace.setInterval(20);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (sent == pieces) return;
            const QString piece = QStringLiteral("piece %1 of the answer, ").arg(sent++);
            length += piece.size();
            client->last->push(piece);
        });
        const double start = threadMs();
        pace.start();
        idleUntil([&] { return sent == pieces && shown(*panel, length); }, 120);
        const double perPiece = (threadMs() - start) / pieces;
        panel->session().stop();
        return perPiece;
    }

    struct Display {
        double totalMs = 0;
        double longestTurnMs = 0;
    };

    // `reply` streamed into a new bubble in pieces of `pieceSize`, until the bubble shows all of it with the list at
    // the bottom. A turn of the event loop hands over the pieces one read of the event stream holds, as the
    // messages stream does: up to 16 KB of events, each about 110 bytes of framing around its text (a slow stream
    // has one piece a read; a fast one many). With `onePerTurn` every piece gets a turn of its own.
    Display streamReply(const QString& reply, qsizetype pieceSize, bool onePerTurn = false) {
        constexpr qsizetype kRead = 16 * 1024;
        constexpr qsizetype kFraming = 110;
        store(0);
        auto panel = show();
        panel->session().setDraft(QStringLiteral("go"));
        panel->session().send();
        idleUntil([&] { return atBottom(panel->messageList()); }, 60);
        QList<QString> pieces;
        std::vector<qsizetype> reads;  // where each read's pieces end
        qsizetype bytes = 0;
        for (qsizetype at = 0; at < reply.size();) {
            qsizetype size = std::min(pieceSize, reply.size() - at);
            if (reply.at(at + size - 1).isHighSurrogate() && at + size < reply.size()) ++size;  // pieces are whole text
            const qsizetype event = kFraming + reply.mid(at, size).toUtf8().size();
            if (!pieces.isEmpty() && (onePerTurn || bytes + event > kRead)) {
                reads.push_back(pieces.size());
                bytes = 0;
            }
            bytes += event;
            pieces << reply.mid(at, size);
            at += size;
        }
        reads.push_back(pieces.size());
        Display display;
        const auto turn = [&](const std::function<void()>& work) {
            QElapsedTimer clock;
            clock.start();
            work();
            QCoreApplication::processEvents();
            display.longestTurnMs = std::max(display.longestTurnMs, double(clock.nsecsElapsed()) / 1e6);
        };
        QElapsedTimer total;
        total.start();
        qsizetype next = 0;
        for (const qsizetype end : reads) {
            turn([&] {
                while (next < end) client->last->push(pieces[next++]);
            });
        }
        // The turn ends with the reply (and the conversation is saved).
        turn([&] { client->last->end(); });
        while ((!shown(*panel, reply.size()) || panel->session().state() != AgentSession::State::Ready) &&
               total.elapsed() < 600 * 1000)
            turn([] {});
        display.totalMs = double(total.nsecsElapsed()) / 1e6;
        panel->session().stop();
        return display;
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

// The 200 KB reply: the corpus's paragraphs, with a paragraph of accented words, composed and decomposed, every
// twentieth paragraph.
QString corpusReply(const fs::path& work, std::size_t size) {
    const QString corpus = QString::fromStdString(corpusText(rustWebVault(work), size));
    const QString accented = QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e, na\u00efve fa\u00e7ade, S\u00e3o Paulo, "
                                            "\u00c6r\u00f8sk\u00f8bing, \u0141\u00f3d\u017a, \u00dcberma\u00df.");
    QString reply;
    reply.reserve(corpus.size() + corpus.size() / 10);
    int paragraph = 0;
    for (const QStringView part : QStringView(corpus).split(QStringLiteral("\n\n"))) {
        reply += part;
        reply += QStringLiteral("\n\n");
        if (++paragraph % 20 == 0) {
            const QString line = paragraph % 40 == 0 ? accented.normalized(QString::NormalizationForm_D) : accented;
            reply += line + QStringLiteral("\n\n");
        }
    }
    reply.truncate(static_cast<qsizetype>(size));
    if (!reply.isEmpty() && reply.back().isHighSurrogate()) reply.chop(1);
    return reply;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 30;
    fs::path work = defaultRustWebWork();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--runs") runs = std::max(3, std::atoi(argv[i + 1]));
        else if (flag == "--work") work = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: agent-panel-bench [--runs N] [--work DIR]\n");
            return 2;
        }
    }
    // The corpus first: the bench's own HOME below is a fresh one.
    const QByteArray corpusBytes = QByteArray::fromStdString(corpusText(rustWebVault(work), 2600 * 1024));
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
    const auto below = [&failed](const char* what, double value, double target) {
        std::printf("%-58s %8.3f ms (target <= %.0f ms)%s\n", what, value, target, value <= target ? "" : "  OVER");
        if (value > target) ++failed;
    };
    {
        Bench bench;
        const QString reply = corpusReply(work, 200 * 1000);
        // Rounds take turns, so the machine's drift falls on every case alike.
        std::vector<double> floor, small, large, single, floorTurn, smallTurn, largeTurn, singleTurn, emptyTurns;
        for (int round = 0; round < 3; ++round) {
            const Bench::Display once = bench.streamReply(reply, reply.size());
            const Bench::Display tens = bench.streamReply(reply, 10);
            const Bench::Display thousands = bench.streamReply(reply, 1000);
            const Bench::Display alone = bench.streamReply(reply, 10, true);
            floor.push_back(once.totalMs);
            small.push_back(tens.totalMs);
            large.push_back(thousands.totalMs);
            single.push_back(alone.totalMs);
            floorTurn.push_back(once.longestTurnMs);
            smallTurn.push_back(tens.longestTurnMs);
            largeTurn.push_back(thousands.longestTurnMs);
            singleTurn.push_back(alone.longestTurnMs);
            emptyTurns.push_back(timedMs([&] {
                for (qsizetype i = 0; i < reply.size() / 10; ++i) QCoreApplication::processEvents();
            }));
        }
        std::printf("200 KB reply (%lld characters), median of 3 rounds\n", static_cast<long long>(reply.size()));
        report("  streamed in 10-character pieces vs set at once", median(small), median(floor), 2.0);
        report("  streamed in 1,000-character pieces vs set at once", median(large), median(floor), 2.0);
        below("  longest event-loop turn, 10-character pieces", median(smallTurn), 50);
        below("  longest event-loop turn, 1,000-character pieces", median(largeTurn), 50);
        below("  longest event-loop turn, set at once", median(floorTurn), 50);
        std::printf("  each 10-character piece in a turn of its own: %.0f ms, of which %.0f ms the same number of empty "
                    "turns\n", median(single), median(emptyTurns));
        below("  longest event-loop turn, 10-character pieces one a turn", median(singleTurn), 50);
    }
    {
        Bench bench;
        const QString blob = QString::fromLatin1(corpusBytes.toHex()).left(5 * 1000 * 1000);
        const Bench::Display display = bench.streamReply(blob, blob.size());
        std::printf("5 MB piece without a break opportunity: shown in %.0f ms\n", display.totalMs);
        below("  longest event-loop turn", display.longestTurnMs, 50);
    }
    {
        Bench bench;
        const double few = bench.streamedPiece(20, 10 * runs);
        const double many = bench.streamedPiece(2000, 10 * runs);
        report("streamed piece (one each 20 ms), 2,000 messages vs 20", many, few, 1.5);
        below("streamed piece (one each 20 ms), 2,000 messages", many, 4);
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
        below("longest main-thread turn, first send into 2,000", longest, 50);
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
