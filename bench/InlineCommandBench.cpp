// inline-command-bench
// The inline commands' reply display on a 16 KB Markdown reply (about 4,096 tokens, the largest a command asks
// for). Prints:
//  - `displayText` of the whole reply, per call (target <= 2 ms, so that a frame never waits for it);
//  - the reply streamed in 500 pieces through the model and its popover, to the finished face, against a floor of
//    appending the same pieces to a string in the same run (medians of interleaved rounds).
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>

#include <cstdio>
#include <string>

#include "app/agent/LlmClient.h"
#include "app/ai/InlineCommandModel.h"
#include "app/ai/InlineCommandPopover.h"
#include "app/platform/KeyStore.h"
#include "bench/BenchSupport.h"
#include "core/parse/DisplayText.h"

namespace {

using namespace ombrel;
using namespace ombrel::bench;

std::string markdownReply(std::size_t size) {
    const std::string blocks[] = {
        "## A heading of the reply\n\n",
        "A paragraph with **bold**, *emphasis*, `code`, a [link](https://example.org) and ~~struck~~ words.\n\n",
        "- a list item with __strong__ text\n- another with _soft_ text\n  - a nested one\n\n",
        "> a quoted line of the original note\n\n",
        "1. a numbered step\n2. and the next\n\n",
        "---\n\n",
    };
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) out += blocks[i % std::size(blocks)];
    out.resize(size);
    return out;
}

// A reply driven by the bench, piece by piece.
class DrivenStream final : public LlmStream {
public:
    void cancel() override { deliverEnd({std::nullopt, true}); }
    void push(const QString& text) { deliverChunk(LlmChunk::TextDelta{text}); }
    void end() { deliverEnd({}); }
};

class DrivenClient final : public LlmClient {
public:
    LlmStream* stream(const LlmRequest&) override {
        last = new DrivenStream;
        return last;
    }
    DrivenStream* last = nullptr;
};

// A key store that always holds one key, answering at once.
class FixedKeyStore final : public KeyStore {
public:
    FixedKeyStore() : KeyStore([](const QString&) {}) {}

protected:
    void startReadJob(const QString&, std::function<void(const ReadJobResult&)> done) override {
        done({QByteArray("sk-ant-bench"), std::nullopt});
    }
    void startWriteJob(const QString&, const QString&, std::function<void(const std::optional<QString>&)> done) override {
        done(std::nullopt);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::string reply = markdownReply(16 * 1024);
    std::vector<double> displayMs;
    for (int round = 0; round < 200; ++round) {
        const auto start = Clock::now();
        const std::string shown = displayText(reply);
        displayMs.push_back(millisecondsSince(start));
        if (shown.empty()) return 1;
    }
    const double display = median(displayMs);
    std::printf("displayText of a 16 KB reply: %.2f ms per call (target <= 2) %s\n", display,
                display <= 2 ? "ok" : "MISSED");

    const QString text = QString::fromStdString(reply);
    QStringList pieces;
    const int pieceCount = 500;
    const qsizetype step = (text.size() + pieceCount - 1) / pieceCount;
    for (qsizetype at = 0; at < text.size(); at += step) pieces << text.mid(at, step);

    FixedKeyStore keys;
    keys.read(QString::fromLatin1(KeyStore::kAnthropicAccount), [](const KeyStore::ReadResult&) {});
    DrivenClient* client = nullptr;
    auto makeClient = [&client](const QString&) -> std::unique_ptr<LlmClient> {
        auto made = std::make_unique<DrivenClient>();
        client = made.get();
        return made;
    };

    // One round: a fresh model and popover, the prompt run, then (timed) every piece delivered with the event loop
    // turning after each, and the end, until the finished face shows the reply.
    std::vector<double> streamMs, floorMs;
    auto throughPopover = [&] {
        InlineCommandModel model(CommandMode::selection, QStringLiteral("context"), std::nullopt, keys, makeClient,
                                 {}, {});
        InlineCommandPopover popover(model);
        popover.show();
        model.setPrompt(QStringLiteral("make this shorter"));
        model.run();
        QCoreApplication::processEvents();
        DrivenStream* stream = client->last;
        const auto start = Clock::now();
        for (const QString& piece : pieces) {
            stream->push(piece);
            QCoreApplication::processEvents();
        }
        stream->end();
        QCoreApplication::processEvents();
        streamMs.push_back(millisecondsSince(start));
        if (popover.currentFace() != popover.completedFace() || popover.completedLabel()->text().isEmpty()) {
            std::fprintf(stderr, "the reply did not finish\n");
            std::exit(1);
        }
    };
    auto floor = [&] {
        const auto start = Clock::now();
        QString buffer;
        for (const QString& piece : pieces) {
            buffer += piece;
            QCoreApplication::processEvents();
        }
        floorMs.push_back(millisecondsSince(start));
        if (buffer.size() != text.size()) std::exit(1);
    };
    for (int round = 0; round < 9; ++round) {
        throughPopover();
        floor();
    }
    const double medians[] = {median(streamMs), median(floorMs)};
    std::printf("streaming 500 pieces of a 16 KB reply through the model and the popover: %.1f ms; floor (appending "
                "them, the event loop turning) %.1f ms; ratio %.2f\n",
                medians[0], medians[1], medians[0] / medians[1]);
    return 0;
}
