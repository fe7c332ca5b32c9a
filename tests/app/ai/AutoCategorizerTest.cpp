// Categorise passes over real vault indexes: the state sequence, newest notes first, the 500-note cap, failures
// logged and passed over, the preference stopping a pass, one pass at a time, and rows that stay current.
#include "app/ai/AutoCategorizer.h"
#include "tests/app/ai/AiFixture.h"

namespace ombrel::test {
namespace {

using State = AutoCategorizer::State;
using Running = AutoCategorizer::Running;
using Completed = AutoCategorizer::Completed;

std::string describe(const State& s) {
    if (const auto* r = std::get_if<Running>(&s)) return "Running(" + std::to_string(r->processed) + "," + std::to_string(r->total) + ")";
    if (const auto* c = std::get_if<Completed>(&s)) return "Completed(" + std::to_string(c->processed) + ")";
    if (const auto* f = std::get_if<AutoCategorizer::Failed>(&s)) return "Failed(" + f->message.toStdString() + ")";
    return "Idle";
}

class AutoCategorizerTest : public AiTest {
protected:
    AutoCategorizerTest() {
        enable();
        QObject::connect(&categorizer, &AutoCategorizer::stateChanged, &categorizer,
                         [this] { states.push_back(describe(categorizer.state())); });
    }
    void runPass(std::vector<std::shared_ptr<VaultIndex>> vaults) {
        categorizer.categorizeVaults(std::move(vaults), QString::fromLatin1(FakeMessagesServer::kTestKey));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !categorizer.isRunning(); }, 60000));
    }

    AutoCategorizer categorizer{preferences, network, endpoint, recorder()};
    std::vector<std::string> states;
};

TEST_F(AutoCategorizerTest, CategorisesNewestFirstThenFindsNothingLeft) {
    AiVault vault;
    vault.write("old.md", "old note", 300);
    vault.write("mid.md", "\xEF\xBB\xBF" "a note with a byte-order mark", 200);
    vault.write("new.md", "---\ntags: x\n---\nnew note", 100);
    vault.pass();
    enqueue(categoryReply("idea", 0.9));
    enqueue(categoryReply("todo", 0.5));
    enqueue(categoryReply("bogus", 0.2));
    EXPECT_EQ(describe(categorizer.state()), "Idle");

    runPass({vault.index});
    EXPECT_EQ(states, (std::vector<std::string>{"Running(0,3)", "Running(1,3)", "Running(2,3)", "Running(3,3)",
                                                "Completed(3)"}));
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(userText(0), "FILENAME: new.md\n\n---\ntags: x\n---\n\nnew note");
    EXPECT_EQ(userText(1), "FILENAME: mid.md\n\n\uFEFFa note with a byte-order mark");
    EXPECT_EQ(userText(2), "FILENAME: old.md\n\nold note");
    EXPECT_EQ(server.lastBody().value("max_tokens").toInt(), 60);
    EXPECT_EQ(server.lastBody().value("system").toString(), toQString(ai::CategoryPrompt::systemPrompt()));

    const std::optional<FileCategory> mid = vault.category("mid.md");
    ASSERT_TRUE(mid);
    EXPECT_EQ(mid->category, "todo");
    EXPECT_DOUBLE_EQ(mid->confidence, 0.5);
    EXPECT_FALSE(mid->isManual);
    EXPECT_EQ(mid->contentHash, vault.index->fileAtPath("mid.md")->contentHash) << "the file's own bytes, mark and all";
    EXPECT_EQ(vault.category("old.md")->category, "other") << "an unknown category is other";

    states.clear();
    runPass({vault.index});
    EXPECT_EQ(states, (std::vector<std::string>{"Completed(0)"}));
    EXPECT_EQ(server.requestCount(), 3) << "every row is current: nothing is sent again";
}

TEST_F(AutoCategorizerTest, TakesAtMost500NotesAPass) {
    AiVault vault;
    for (int i = 0; i < 600; ++i) vault.write("n" + std::to_string(i) + ".md", "note " + std::to_string(i), i);
    vault.pass();
    for (int i = 0; i < 600; ++i) enqueue(categoryReply("idea"));
    runPass({vault.index});
    EXPECT_EQ(server.requestCount(), 500);
    EXPECT_EQ(states.front(), "Running(0,500)");
    EXPECT_EQ(states.back(), "Completed(500)");
    EXPECT_EQ(userText(0), "FILENAME: n0.md\n\nnote 0") << "newest first";
    EXPECT_FALSE(vault.category("n599.md")) << "the oldest wait";

    states.clear();
    runPass({vault.index});
    EXPECT_EQ(server.requestCount(), 600);
    EXPECT_EQ(states.front(), "Running(0,100)");
    EXPECT_EQ(states.back(), "Completed(100)");
    EXPECT_TRUE(vault.category("n599.md"));
}

TEST_F(AutoCategorizerTest, AFailedNoteIsLoggedAndPassedOver) {
    AiVault vault;
    vault.write("a.md", "a", 30);
    vault.write("b.md", "b", 20);
    vault.write("c.md", "c", 10);
    vault.pass();
    enqueue(categoryReply("idea"));
    enqueue(FakeReply::status(429));
    enqueue(FakeReply::message({QStringLiteral("Sure! {\"category\": \"idea\", \"confidence\": 1}")}));
    runPass({vault.index});
    EXPECT_EQ(states, (std::vector<std::string>{"Running(0,3)", "Running(1,3)", "Completed(1)"}));
    const std::int64_t b = vault.id("b.md");
    const std::int64_t a = vault.id("a.md");
    EXPECT_EQ(logLines, (QStringList{
                            QStringLiteral("AutoCategorizer: skipped file_id=%1 \u2014 Anthropic returned HTTP 429").arg(b),
                            QStringLiteral("AutoCategorizer: skipped file_id=%1 \u2014 %2")
                                .arg(a)
                                .arg(QString::fromUtf8(ai::CategoryPrompt::kFormatText))}));
    EXPECT_FALSE(vault.category("b.md"));

    // The two failed notes are offered again, and a 429 in the middle of three gives Completed(2).
    AiVault other;
    for (int i = 0; i < 3; ++i) other.write("n" + std::to_string(i) + ".md", "x", i);
    other.pass();
    enqueue(categoryReply("idea"));
    enqueue(FakeReply::status(429));
    enqueue(categoryReply("idea"));
    states.clear();
    runPass({other.index});
    EXPECT_EQ(states.back(), "Completed(2)");
}

TEST_F(AutoCategorizerTest, SwitchingTheFeatureOffEndsThePassAfterTheNoteInFlight) {
    AiVault vault;
    for (int i = 0; i < 10; ++i) vault.write("n" + std::to_string(i) + ".md", "note", i);
    vault.pass();
    enqueue(categoryReply("idea"));
    enqueue(categoryReply("idea"));
    enqueue(categoryReply("journal", 0.7, 800));
    for (int i = 0; i < 7; ++i) enqueue(categoryReply("idea"));

    categorizer.categorizeAll(vault.index, QString::fromLatin1(FakeMessagesServer::kTestKey));
    ASSERT_TRUE(waitForRequests(3));
    enable(false);
    // A second start while the pass runs is ignored.
    categorizer.categorizeAll(vault.index, QString::fromLatin1(FakeMessagesServer::kTestKey));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !categorizer.isRunning(); }, 20000));
    EXPECT_EQ(states.back(), "Completed(3)");
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(vault.category("n2.md")->category, "journal") << "the note in flight is still written";
}

TEST_F(AutoCategorizerTest, APassRunsItsVaultsOneAfterTheOtherAndKeepsManualChoices) {
    AiVault first;
    AiVault second;
    first.write("a.md", "a");
    second.write("b.md", "b");
    second.write("c.md", "c", 50);
    first.pass();
    second.pass();
    // A manual choice made while the request is in flight survives its answer.
    enqueue(categoryReply("idea"));
    enqueue(categoryReply("todo", 0.9, 500));
    enqueue(categoryReply("idea"));
    categorizer.categorizeVaults({first.index, second.index}, QString::fromLatin1(FakeMessagesServer::kTestKey));
    ASSERT_TRUE(waitForRequests(2));
    const std::int64_t b = second.id("b.md");
    second.index->write([&](VaultStores& s) { s.categories().setCategory(b, "archive", 1.0, "", true); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !categorizer.isRunning(); }, 20000));
    EXPECT_EQ(states, (std::vector<std::string>{"Running(0,1)", "Running(1,1)", "Completed(1)", "Running(0,2)",
                                                "Running(1,2)", "Running(2,2)", "Completed(2)"}));
    EXPECT_EQ(second.category("b.md")->category, "archive");
    EXPECT_TRUE(second.category("b.md")->isManual);
    EXPECT_EQ(first.category("a.md")->category, "idea");

    categorizer.setFailed(QStringLiteral("Add an API key first."));
    EXPECT_EQ(describe(categorizer.state()), "Failed(Add an API key first.)");
}

}  // namespace
}  // namespace ombrel::test
