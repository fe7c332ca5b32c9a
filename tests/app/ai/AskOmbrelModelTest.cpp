// The Ask model against a real index and the fake server: what it searches and sends, its states, the key and the
// vault checks, and a question replaced or cancelled while it runs.
#include "app/ai/AskOmbrelModel.h"
#include "core/ai/AskPrompt.h"
#include "tests/app/ai/AiFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/app/support/HeldStep.h"

#include <QDir>
#include <QTimer>

namespace ombrel::test {
namespace {

using Model = AskOmbrelModel;

class AskOmbrelModelTest : public AiTest {
protected:
    std::unique_ptr<Model> make(std::vector<std::shared_ptr<VaultIndex>> vaults) {
        return std::make_unique<Model>(keys, network, endpoint, background, [vaults] { return vaults; },
                                       [this](const QString& path) { opened << path; });
    }
    static bool waitForState(const Model& m, const Model::State& s) {
        return QTest::qWaitFor([&] { return m.state() == s; }, 15000);
    }
    QStringList opened;
};

TEST_F(AskOmbrelModelTest, AnswersFromTheFirstSixResultsWithTheirExcerpts) {
    AiVault vault;
    for (int i = 0; i < 9; ++i) vault.write("budget" + std::to_string(i) + ".md", "budget note " + std::to_string(i));
    std::string longNote;
    for (int i = 0; i < 2000; ++i) longNote += (i % 2 ? "e\xCC\x81" : "b");
    vault.write("budget-long.md", "budget " + longNote);
    vault.pass();
    const auto model = make({vault.index});
    enqueue(FakeReply::json(QJsonObject{
                                {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Hello"}},
                                                       QJsonObject{{"type", "tool_use"}},
                                                       QJsonObject{{"type", "text"}, {"text", " world\n"}}}}}));
    model->setQuery("  budget  ");
    model->submit();
    EXPECT_EQ(model->state(), Model::State(Model::Idle{})) << "the state moves only once the question runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Model::Answered>(model->state()); }, 15000));
    const auto& answered = std::get<Model::Answered>(model->state());
    EXPECT_EQ(answered.text, "Hello world");
    EXPECT_EQ(model->query(), "  budget  ") << "the field keeps its text";

    // The sources are the first six results in search order; each has its excerpt block, in that order.
    const std::vector<SearchResult> results = vault.index->questionSearch("budget");
    ASSERT_GE(results.size(), 7u);
    QList<Model::Citation> expected;
    std::vector<ai::AskPrompt::Excerpt> excerpts;
    for (std::size_t i = 0; i < 6; ++i) {
        expected << Model::Citation{toQString(results[i].file.filename), toQString(results[i].file.path)};
        QFile file(toQString(vault.abs(results[i].file.path)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        excerpts.push_back({results[i].file.filename, file.readAll().toStdString()});
    }
    EXPECT_EQ(answered.citations, expected);
    EXPECT_EQ(userText(0), toQString(ai::AskPrompt::userText("budget", excerpts)));
    EXPECT_EQ(server.lastBody().value("max_tokens").toInt(), 400);
    EXPECT_EQ(server.lastBody().value("system").toString(), toQString(ai::AskPrompt::systemPrompt()));

    // A source opens in the first vault.
    model->openCitation(expected.first().path);
    EXPECT_EQ(opened, QStringList{vault.qroot() + "/" + expected.first().path});
}

TEST_F(AskOmbrelModelTest, NoResultsAnUnreadableNoteAndAnEmptyReply) {
    AiVault vault;
    vault.write("gone.md", "zebra facts");
    vault.pass();
    QFile::remove(toQString(vault.abs("gone.md")));
    const auto model = make({vault.index});
    enqueue(FakeReply::message({"  \n "}));
    model->setQuery("zebra");
    model->submit();
    ASSERT_TRUE(waitForState(*model, Model::Answered{"", {Model::Citation{"gone", "gone.md"}}}));
    EXPECT_EQ(userText(0), "QUESTION: zebra\n\nNOTES FROM THE USER'S VAULT:") << "a source without an excerpt";

    enqueue(FakeReply::message({"No notes."}));
    model->setQuery("nothing-matches-this");
    model->submit();
    ASSERT_TRUE(waitForState(*model, Model::Answered{"No notes.", {}}));
    EXPECT_EQ(userText(1), "QUESTION: nothing-matches-this\n\nNOTES FROM THE USER'S VAULT:");
}

// A question in plain words is sent with the notes it is about, and they are its sources: its words such as
// "where", "do" or "what" need not stand in them.
TEST_F(AskOmbrelModelTest, AQuestionInPlainWordsComesWithTheNotesItIsAbout) {
    AiVault vault;
    vault.write("Garden.md", "Tomatoes go in the sunny bed.");
    vault.write("Orchard.md", "The apple tree needs pruning.");
    vault.write("Shopping.md", "milk, apples");
    vault.pass();
    const auto model = make({vault.index});
    const struct {
        const char* question;
        QList<Model::Citation> sources;
        std::vector<ai::AskPrompt::Excerpt> excerpts;
    } cases[] = {
        {"Where do tomatoes go?", {{"Garden", "Garden.md"}}, {{"Garden", "Tomatoes go in the sunny bed."}}},
        {"How do I prune the apple tree?",
         {{"Orchard", "Orchard.md"}, {"Shopping", "Shopping.md"}},
         {{"Orchard", "The apple tree needs pruning."}, {"Shopping", "milk, apples"}}},
    };
    int request = 0;
    for (const auto& c : cases) {
        enqueue(FakeReply::message({"Answer."}));
        model->setQuery(c.question);
        model->submit();
        ASSERT_TRUE(waitForState(*model, Model::Answered{"Answer.", c.sources})) << c.question;
        EXPECT_EQ(userText(request++), toQString(ai::AskPrompt::userText(c.question, c.excerpts))) << c.question;
    }
}

TEST_F(AskOmbrelModelTest, KeyAndVaultComeBeforeAnyRequest) {
    AiVault vault;
    vault.pass();
    MemoryKeyStore noKeys;
    const auto none = std::make_unique<Model>(noKeys, network, endpoint, background,
                                              [] { return std::vector<std::shared_ptr<VaultIndex>>(); },
                                              [](const QString&) {});
    none->setQuery("q");
    none->submit();
    ASSERT_TRUE(waitForState(*none, Model::NoKey{})) << "the key comes first";

    // A key saved later is seen at once; an empty one is no key.
    noKeys.items.insert("anthropic", "");
    none->setState(Model::Idle{});
    none->submit();
    ASSERT_TRUE(waitForState(*none, Model::NoKey{})) << "an empty key is no key";
    noKeys.items.insert("anthropic", FakeMessagesServer::kTestKey);
    none->submit();
    ASSERT_TRUE(waitForState(*none, Model::NoVault{}));

    // Blank questions change nothing.
    none->setState(Model::Idle{});
    // (The key is cached by now, so a question that ran would have changed the state once the events posted
    // with it had been delivered.)
    for (const QString& blank : {QString(), QStringLiteral("  \n\t\u2029")}) {
        none->setQuery(blank);
        none->submit();
        ASSERT_TRUE(waitForEventsPostedSoFar());
        EXPECT_EQ(none->state(), Model::State(Model::Idle{}));
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AskOmbrelModelTest, FailuresShowTheirTextAndACancelledQuestionShowsNothing) {
    AiVault vault;
    vault.pass();
    const auto model = make({vault.index});
    enqueue(FakeReply::status(500));
    model->setQuery("q");
    model->submit();
    ASSERT_TRUE(waitForState(*model, Model::Error{"Anthropic returned HTTP 500"}));
    enqueue(FakeReply::json(QJsonObject{{"id", "x"}}));
    model->submit();
    // Said in this app's words.
    ASSERT_TRUE(waitForState(*model, Model::Error{"Anthropic's reply could not be read: its content is missing."}));

    // A second question while the first runs: the first never shows.
    enqueue(FakeReply::message({"first"}, 1500));
    enqueue(FakeReply::message({"second"}));
    model->setQuery("one");
    model->submit();
    ASSERT_TRUE(waitForRequests(3));
    model->setQuery("two");
    model->submit();
    ASSERT_TRUE(waitForState(*model, Model::Answered{"second", {}}));
    // Aborted, the first can never answer: once the server has seen its connection close and what that posted has
    // been delivered, the second's answer still stands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(2).has_value(); }, 10000))
        << "the first request was aborted";
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(model->state(), Model::State(Model::Answered{"second", {}}));

    // Cancel (what showing the panel and the clear button do) keeps the canceller's state.
    enqueue(FakeReply::message({"late"}, 500));
    model->submit();
    ASSERT_TRUE(waitForState(*model, Model::Running{}));
    ASSERT_TRUE(waitForRequests(5));
    model->cancel();
    model->setState(Model::Idle{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(4).has_value(); }, 10000)) << "the call was aborted";
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(model->state(), Model::State(Model::Idle{}));
}

// The search for a question's sources is held part-way: meanwhile the window's thread takes events and the question
// shows as running. A model gone by the time its sources are found gets nothing and sends nothing; a quit (which
// stops the background work first) ends without waiting for the search, and nothing is sent after it.
TEST_F(AskOmbrelModelTest, TheSourcesAreFoundOffTheWindowsThreadAndAQuitDoesNotWaitForThem) {
    AiVault vault;
    vault.write("budget.md", "budget note");
    vault.pass();
    cacheKey();
    const auto heldSearch = [](HeldStep& step) {
        return [&step](const VaultIndex& index, const std::string& question) {
            step.hold();
            return index.questionSearch(question);
        };
    };
    const auto makeHeld = [&](BackgroundWork& work, HeldStep& step) {
        return std::make_unique<Model>(keys, network, endpoint, work, [&] { return std::vector{vault.index}; },
                                       [](const QString&) {}, nullptr, heldSearch(step));
    };
    const auto ask = [](Model& model) {
        model.setQuery("budget");
        model.submit();
    };

    HeldStep goneSearch;
    auto gone = makeHeld(background, goneSearch);
    ask(*gone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return goneSearch.holding() == 1; }, 15000))
        << "the search ran on the window's thread";
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 15000));
    EXPECT_EQ(goneSearch.holding(), 1);
    EXPECT_EQ(gone->state(), Model::State(Model::Running{}));
    gone.reset();
    goneSearch.release();
    background.waitForIdle();
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(server.requestCount(), 0);

    HeldStep quitSearch;  // outlives the search's work, which the test waits for below
    BackgroundWork quitting;  // the app's, which its quit stops
    const auto model = makeHeld(quitting, quitSearch);
    ask(*model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitSearch.holding() == 1; }, 15000));
    quitting.stop();
    EXPECT_EQ(quitSearch.holding(), 1) << "the quit waited for the search";
    EXPECT_EQ(quitting.lanesLetGo(), QStringList{"ask sources"});
    quitSearch.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundWork::finishLetGoWork(); }, 15000));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(model->state(), Model::State(Model::Running{}));
}

}  // namespace
}  // namespace ombrel::test
