// The inline commands' catalogue, runner and model against the fake messages server on 127.0.0.1 and the
// in-memory key store: what is sent, what streams back, the key form, and what is applied.
#include "app/agent/AnthropicClient.h"
#include "app/ai/CommandDefinition.h"
#include "app/ai/CommandRunner.h"
#include "app/ai/InlineCommandModel.h"
#include "tests/app/ai/AiFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

using Kind = InlineCommandState::Kind;

QString fixture(const QString& name) {
    QFile file(QStringLiteral(OMBREL_INLINE_FIXTURE_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

QStringList ids(const std::vector<CommandDefinition>& list) {
    QStringList out;
    for (const CommandDefinition& c : list) out << c.id;
    return out;
}

TEST(InlineCommandCatalogue, TextsAndModes) {
    for (const CommandDefinition& command : commandCatalogue()) {
        EXPECT_EQ(command.promptTemplate, fixture(command.id + ".txt") + "\n\n{context}") << command.id.toStdString();
    }
    EXPECT_EQ(ids(commands(CommandMode::selection)), (QStringList{"summarize", "improve", "translate"}));
    EXPECT_EQ(ids(commands(CommandMode::document)),
              (QStringList{"summarize", "outline", "related", "improve", "translate"}));
    EXPECT_EQ(ids(commands(CommandMode::both)), (QStringList{"summarize", "improve", "translate"}));
    EXPECT_EQ(CommandRunner::systemPrompt(std::nullopt), fixture("system-prompt.txt"));
    EXPECT_EQ(CommandRunner::systemPrompt(std::nullopt).size(), 285);
    EXPECT_EQ(CommandRunner::systemPrompt(QStringLiteral("/v")), fixture("system-prompt.txt") + " Current vault: /v");
    EXPECT_EQ(CommandRunner::prompt("a {context} b {context}", "X"), "a X b X");
    EXPECT_EQ(CommandRunner::prompt("instr", "ctx"), "instr\n\nctx");
    EXPECT_EQ(CommandRunner::prompt("instr", ""), "instr\n\n");
    EXPECT_EQ(CommandRunner::prompt("{context}", "has {context} inside"), "has {context} inside");
}

class InlineCommandTest : public AiTest {
protected:
    static QString sonnet() { return QString::fromLatin1(InlineCommandModel::kModel); }

    KeyValidator::ClientFactory factory() {
        return [this](const QString& key) -> std::unique_ptr<LlmClient> {
            return std::make_unique<AnthropicClient>(key, endpoint, &network);
        };
    }
    std::unique_ptr<InlineCommandModel> makeModel(CommandMode mode = CommandMode::selection,
                                                  std::optional<QString> vault = std::nullopt) {
        return std::make_unique<InlineCommandModel>(
            mode, QStringLiteral("the selected text"), std::move(vault), keys, factory(),
            [this](const QString& text) { applied << text; }, [this] { ++cancels; });
    }
    static bool waitFor(const InlineCommandModel& model, Kind kind, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return model.state().kind == kind; }, timeoutMs);
    }
    QJsonObject body(qsizetype i) const { return server.requests().value(i).body.object(); }

    QStringList applied;
    int cancels = 0;
};

TEST_F(InlineCommandTest, RunnerSendsOneUserMessageAndForwardsOnlyText) {
    AnthropicClient client(QString::fromLatin1(FakeMessagesServer::kTestKey), endpoint, &network);
    SseScript script;
    script.messageStart().textBlock(0, {"Hello", " world"}).toolUse(1, "t1", "search_notes").messageDelta("end_turn")
        .messageStop();
    server.enqueue(sonnet(), script.reply());
    CommandRunner runner(client, sonnet());
    std::unique_ptr<CommandPieceStream> stream(runner.run("Do {context}!", "this", QStringLiteral("/v"), 4096));
    QStringList pieces;
    std::optional<LlmStreamEnd> end;
    QObject::connect(stream.get(), &CommandPieceStream::piece, [&](const QString& p) { pieces << p; });
    QObject::connect(stream.get(), &CommandPieceStream::finished, [&](const LlmStreamEnd& e) { end = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return end.has_value(); }, 10000));
    EXPECT_TRUE(end->isNormal());
    EXPECT_EQ(pieces, (QStringList{"Hello", " world"}));
    const QJsonObject sent = body(0);
    EXPECT_EQ(sent.value("model").toString(), sonnet());
    EXPECT_EQ(sent.value("max_tokens").toInt(), 4096);
    EXPECT_TRUE(sent.value("system").toString().endsWith(" Current vault: /v"));
    EXPECT_FALSE(sent.contains("tools"));
    const QJsonArray messages = sent.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value("role").toString(), "user");
    EXPECT_TRUE(QJsonDocument(messages.at(0).toObject()).toJson().contains("Do this!"));
}

TEST_F(InlineCommandTest, DroppingTheStreamBeforeItsFirstPieceClosesTheConnection) {
    AnthropicClient client(QString::fromLatin1(FakeMessagesServer::kTestKey), endpoint, &network);
    SseScript script;
    script.messageStart();
    server.enqueue(sonnet(), script.reply(FakeReply::Ending::Stall));
    CommandRunner runner(client, sonnet());
    std::unique_ptr<CommandPieceStream> stream(runner.run("x", "y", std::nullopt, 16));
    ASSERT_TRUE(waitForRequests(1));
    stream.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
}

TEST_F(InlineCommandTest, StoredKeyGivesThePromptAndNoKeyTheKeyForm) {
    cacheKey();
    EXPECT_EQ(makeModel()->state().kind, Kind::input);
    MemoryKeyStore empty;
    InlineCommandModel none(CommandMode::document, "c", std::nullopt, empty, factory(), {}, {});
    EXPECT_EQ(none.state().kind, Kind::needsKey);
    EXPECT_FALSE(none.hasClient());
    // A key the keyring answers with later still replaces the key form.
    MemoryKeyStore later;
    later.items.insert("anthropic", FakeMessagesServer::kTestKey);
    later.jobDelayMs = 30;
    InlineCommandModel found(CommandMode::document, "c", std::nullopt, later, factory(), {}, {});
    EXPECT_TRUE(waitFor(found, Kind::input));
}

TEST_F(InlineCommandTest, KeyFormChecksTrimsAndStoresTheKey) {
    server.setApiKey(std::nullopt);  // the scripted replies decide which key passes
    MemoryKeyStore empty;
    InlineCommandModel model(CommandMode::selection, "c", std::nullopt, empty, factory(), {}, {});
    // Only spaces: no check, nothing changes.
    model.setKeyDraft("   ");
    model.submitKey();
    EXPECT_FALSE(model.isValidatingKey());
    EXPECT_EQ(server.requestCount(), 0);

    // A refused key: its message, the draft kept, no client.
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), FakeReply::status(401, "authentication_error"));
    model.setKeyDraft(" sk-ant-wrong ");
    QSignalSpy validating(&model, &InlineCommandModel::isValidatingKeyChanged);
    model.submitKey();
    EXPECT_TRUE(model.isValidatingKey());
    ASSERT_TRUE(waitFor(model, Kind::error));
    EXPECT_FALSE(model.isValidatingKey());
    EXPECT_FALSE(model.state().message.isEmpty());
    EXPECT_EQ(model.keyDraft(), " sk-ant-wrong ");
    EXPECT_FALSE(model.hasClient());
    model.tryAgain();
    EXPECT_EQ(model.state().kind, Kind::needsKey);

    // A good key, with spaces around it: checked and stored trimmed, the draft cleared.
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), SseScript::text({"ok"}));
    model.setKeyDraft(QStringLiteral(" %1 ").arg(FakeMessagesServer::kTestKey));
    model.submitKey();
    ASSERT_TRUE(waitFor(model, Kind::input));
    EXPECT_TRUE(model.hasClient());
    EXPECT_TRUE(model.keyDraft().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return empty.items.value("anthropic") == FakeMessagesServer::kTestKey; }, 5000));
    EXPECT_EQ(server.requests().last().header("x-api-key"), QByteArray(FakeMessagesServer::kTestKey));
}

TEST_F(InlineCommandTest, KeyCheckThatPassesAfterThePopoverClosedStillStoresTheKey) {
    MemoryKeyStore empty;
    auto model = std::make_unique<InlineCommandModel>(CommandMode::selection, "c", std::nullopt, empty, factory(),
                                                      [](const QString&) {}, [] {});
    server.enqueue(QString::fromLatin1(FakeMessagesServer::kCheckModel), SseScript::text({"ok"}));
    model->setKeyDraft(QString::fromLatin1(FakeMessagesServer::kTestKey));
    model->submitKey();
    model.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return empty.items.contains("anthropic"); }, 10000));
}

TEST_F(InlineCommandTest, RunStreamsCompletesAndAppliesTheRawReply) {
    cacheKey();
    auto model = makeModel();
    model->setPrompt("   ");
    model->run();
    EXPECT_EQ(model->state().kind, Kind::input);
    EXPECT_EQ(model->prompt(), "   ");
    EXPECT_EQ(server.requestCount(), 0);

    server.enqueue(sonnet(), SseScript::text({"**bold**", " text"}));
    model->setPrompt("  make it bold  ");
    model->run();
    EXPECT_EQ(model->state().kind, Kind::streaming);
    ASSERT_TRUE(waitFor(*model, Kind::completed));
    EXPECT_EQ(model->completedResult(), "**bold** text");
    EXPECT_TRUE(QJsonDocument(body(0)).toJson().contains("make it bold\\n\\nthe selected text"));
    model->apply();
    EXPECT_EQ(applied, (QStringList{"**bold** text"}));
    EXPECT_EQ(model->state().kind, Kind::completed);

    // "Try again" runs the same prompt with the previous reply cleared.
    server.enqueue(sonnet(), SseScript::text({}));
    model->tryAgain();
    EXPECT_EQ(model->state().kind, Kind::streaming);
    EXPECT_TRUE(model->completedResult().isEmpty());
    EXPECT_TRUE(model->streamingBuffer().isEmpty());
    ASSERT_TRUE(waitFor(*model, Kind::completed));
    // A reply of nothing completes empty, and applying it does nothing.
    EXPECT_EQ(model->completedResult(), "");
    model->apply();
    EXPECT_EQ(applied.size(), 1);
}

TEST_F(InlineCommandTest, ErrorsUseThePanelsWordingAndCancelReturnsToThePrompt) {
    cacheKey();
    auto model = makeModel();
    server.enqueue(sonnet(), FakeReply::status(401, "authentication_error"));
    model->setPrompt("go");
    model->run();
    ASSERT_TRUE(waitFor(*model, Kind::error));
    EXPECT_EQ(model->state().message, "Anthropic rejected the API key. Re-enter it from the panel or Settings.");
    model->tryAgain();
    EXPECT_EQ(model->state().kind, Kind::input);

    // Cancelling a stalled reply: back to the prompt, the partial text kept, nothing completed, the connection
    // closed, and the cancel callback told.
    SseScript stall;
    stall.messageStart().textStart(0).textDelta(0, "partial");
    server.enqueue(sonnet(), stall.reply(FakeReply::Ending::Stall));
    model->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->streamingBuffer() == "partial"; }, 10000));
    model->cancel();
    EXPECT_EQ(model->state().kind, Kind::input);
    EXPECT_EQ(model->streamingBuffer(), "partial");
    EXPECT_TRUE(model->completedResult().isEmpty());
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(1).has_value(); }, 5000));
}

TEST_F(InlineCommandTest, ASecondRunCancelsTheFirstRead) {
    cacheKey();
    auto model = makeModel(CommandMode::document, QStringLiteral("/vault"));
    SseScript stall;
    stall.messageStart().textStart(0).textDelta(0, "first");
    server.enqueue(sonnet(), stall.reply(FakeReply::Ending::Stall));
    server.enqueue(sonnet(), SseScript::text({"second"}));
    model->setPrompt("one");
    model->run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->streamingBuffer() == "first"; }, 10000));
    model->choose(commandCatalogue().front());
    ASSERT_TRUE(waitFor(*model, Kind::completed));
    EXPECT_EQ(model->completedResult(), "second");
    EXPECT_EQ(model->prompt(), commandCatalogue().front().promptTemplate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    EXPECT_TRUE(body(1).value("system").toString().endsWith(" Current vault: /vault"));
    EXPECT_EQ(cancels, 0);
}

}  // namespace
}  // namespace ombrel::test
