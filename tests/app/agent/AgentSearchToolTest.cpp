// search_notes over real indexes, and its query expansion against the fake messages server.
#include "tests/app/agent/AgentToolFixture.h"

#include "app/agent/AnthropicClient.h"
#include "app/agent/HyDE.h"
#include "core/embedding/SentenceEncoder.h"
#include "core/index/EmbeddingSupport.h"
#include "tests/support/FakeMessagesServer.h"
#include "tests/support/FetchedPackages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace ombrel::test {
namespace {

// Taken from HyDE's own constant, so replies are queued under the same model name that the request
// body is later checked against.
const QString kHaiku = QString::fromLatin1(HyDE::kModel);
// Ends in a blank line, so the first entry follows at once. A test can pin the top note by looking
// for ":\n\n- " and its name.
const QString kHeadingTail = QStringLiteral(" \u2014 ranked by combined keyword + semantic similarity:\n\n");

// The notes an answer lists, by their entry lines.
qsizetype entries(const ToolResult& result) { return result.text.count(QStringLiteral("\n- ")); }

// Chunk rows for a note as the embedding pass writes them, with vectors of the running encoder.
void storeChunks(const AgentVault& v, const std::string& path, const std::vector<std::pair<std::string, std::string>>& chunks) {
    // The note has to be indexed already, so call open() before this helper.
    const auto file = v.index->fileAtPath(path);
    // A failed assertion leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(file) << path;
    std::vector<EncodedChunk> encoded;
    // The stored text and the embedded meaning are separate, so a test can place a note anywhere
    // in vector space whatever its excerpt says. Ids count from 1. The embedding is dereferenced
    // unchecked, so callers skip first when the model is not there.
    for (const auto& [text, meaning] : chunks)
        encoded.push_back({std::int64_t(encoded.size() + 1), text, *EmbeddingSupport::embed(meaning)});
    v.index->write([&](VaultStores& s) {
        // The stores are told which model and dimension the vectors belong to before any are
        // written, in the same write.
        s.vectors().adoptModel({embedding::SentenceEncoder::kIdentity, embedding::SentenceEncoder::kDimension});
        s.vectors().writeEmbeddings({file->id, file->path, file->filename, file->contentHash}, encoded);
    });
}

// Each test writes its notes, opens the vaults, and compares the whole answer or its counts.
// Expansion tests also call useClient(), queue a reply before searching, then check the requests
// the server saw and the log lines.
class AgentSearchTool : public AgentToolTest {
protected:
    void useClient() { context.client = &client; }
    QByteArray search(const QString& query, const QJsonValue& limit = QJsonValue::Undefined) {
        QJsonObject input{{"query", query}};
        // Undefined leaves the key out altogether, which is how the default limit is reached. A
        // null would still be sent as a value.
        if (!limit.isUndefined()) input.insert("limit", limit);
        return QJsonDocument(input).toJson(QJsonDocument::Compact);
    }

    FakeMessagesServer server;
    QNetworkAccessManager manager;
    // Declared last because it is built from the server's address and the manager, and it is
    // destroyed before either of them.
    AnthropicClient client{QString::fromLatin1(FakeMessagesServer::kTestKey), LlmEndpoint(server.baseUrl()), &manager};
};

TEST_F(AgentSearchTool, TheAnswerCountsEveryHitAndListsUpToTheLimit) {
    // A keyword search gives at most 50 notes of one vault: 60 hits take two.
    AgentVault v, w;
    // Both vaults use the same file names, n100 to n129, so the total of 60 also shows that equal
    // relative paths in two vaults stay separate notes.
    for (int i = 0; i < 30; ++i) {
        v.write("n" + std::to_string(100 + i) + ".md", "zebra number " + std::to_string(i) + "\n");
        w.write("n" + std::to_string(100 + i) + ".md", "zebra number " + std::to_string(i) + "\n");
    }
    // Two-digit names q10 to q21 make path order equal to number order, so the top five end with
    // q14.
    for (int i = 0; i < 12; ++i) v.write("q" + std::to_string(10 + i) + ".md", "quokka\n");
    v.write("Alpha.md", "alpha beta\n");
    open({&v, &w});

    const ToolResult one = run("search_notes", search("alpha"));
    // With every hit listed there is no "showing top" part, and a single hit is written "1 note".
    EXPECT_EQ(one.text, "Found 1 note for \"alpha\"" + kHeadingTail + "- Alpha (Alpha.md)\n    alpha beta\n");
    EXPECT_FALSE(one.isError);
    ASSERT_EQ(one.citations.size(), 1);
    EXPECT_EQ(one.citations[0].path, QString::fromStdString(v.root() + "/Alpha.md"));
    EXPECT_EQ(one.citations[0].snippet, QStringLiteral("alpha beta"));

    const ToolResult five = run("search_notes", search("quokka", 5));
    EXPECT_TRUE(five.text.startsWith("Found 12 notes for \"quokka\" (showing top 5)" + kHeadingTail)) << five.text.toStdString();
    EXPECT_EQ(entries(five), 5);
    EXPECT_EQ(five.citations.size(), 5);
    // Equal scores in the order of the notes' paths.
    EXPECT_TRUE(five.text.endsWith(QStringLiteral("- q14 (q14.md)\n    quokka\n"))) << five.text.toStdString();
    const ToolResult twelve = run("search_notes", search("quokka", 12));
    // The tail follows the query directly, so this also proves that a limit equal to the number of
    // hits adds no "showing top".
    EXPECT_TRUE(twelve.text.startsWith("Found 12 notes for \"quokka\"" + kHeadingTail));
    EXPECT_EQ(entries(twelve), 12);

    // A missing limit, a string, a fraction and a negative number all fall back to 10. 5.0 counts
    // as the whole number 5, and 51 and 100 are cut to 50.
    const std::pair<QJsonValue, qsizetype> limits[] = {
        {QJsonValue::Undefined, 10}, {"5", 10}, {5.5, 10}, {5.0, 5}, {100, 50}, {-3, 10}, {50, 50}, {51, 50}};
    for (const auto& [limit, listed] : limits) {
        const ToolResult result = run("search_notes", search("zebra", limit));
        EXPECT_EQ(entries(result), listed) << QJsonDocument(QJsonObject{{"limit", limit}}).toJson().toStdString();
        EXPECT_EQ(result.citations.size(), listed);
        EXPECT_TRUE(result.text.startsWith(QStringLiteral("Found 60 notes for \"zebra\" (showing top %1)").arg(listed)))
            << result.text.left(80).toStdString();
    }
    // Zero is not treated like -3: it gives the plain no-match answer although 60 notes contain
    // the word.
    EXPECT_EQ(run("search_notes", search("zebra", 0)), answer("No notes found matching \"zebra\"."));
    // A query of blanks is accepted and quoted untrimmed, while an empty one is an error, just
    // like one that is not a string.
    EXPECT_EQ(run("search_notes", search("   ")), answer("No notes found matching \"   \"."));
    EXPECT_EQ(run("search_notes", search("")), failure("Error: 'query' parameter required"));
    EXPECT_EQ(run("search_notes", R"({"query": 5})"), failure("Error: 'query' parameter required"));
}

// A question whose small words occur in unrelated file names: the note that answers it comes first, and the
// notes found by their names alone follow, by path, with their names as excerpts.
TEST_F(AgentSearchTool, TheAnswerRanksAboveNotesFoundByNameAlone) {
    AgentVault v;
    // The notes are written in exactly the reverse of the expected order, so an answer in order of
    // creation would fail.
    v.write("Keyboard shortcuts.md", "Press Ctrl+S to save.\n");
    v.write("Howto index.md", "Guides, by topic.\n");
    v.write("Dotfiles.md", "Shell settings.\n");
    v.write("Secrets.md", "How do I rotate the key?\nOpen the settings and choose Rotate.\n");
    open({&v});

    const ToolResult result = run("search_notes", search("how do i rotate the key"));
    // "how", "do" and "key" begin the names Howto, Dotfiles and Keyboard, whose contents match
    // nothing in the question. The excerpt for Secrets is its matching line, not the whole note.
    EXPECT_EQ(result.text, "Found 4 notes for \"how do i rotate the key\"" + kHeadingTail +
                               "- Secrets (Secrets.md)\n    How do I rotate the key?\n"
                               "- Dotfiles (Dotfiles.md)\n    Dotfiles\n"
                               "- Howto index (Howto index.md)\n    Howto index\n"
                               "- Keyboard shortcuts (Keyboard shortcuts.md)\n    Keyboard shortcuts\n");
    ASSERT_EQ(result.citations.size(), 4);
    EXPECT_EQ(result.citations[0].path, QString::fromStdString(v.root() + "/Secrets.md"));
    EXPECT_EQ(result.citations[1].snippet, QStringLiteral("Dotfiles"));
}

TEST_F(AgentSearchTool, ANoteFoundBothWaysIsListedOnceWithItsKeywordExcerpt) {
    OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the sentence encoder");
    AgentVault v;
    v.write("Reactor.md", "thorium reactor design\n");
    v.write("Fuel.md", "pellets\n");
    open({&v});
    // Both notes get the same vector, so the keyword match is what puts Reactor first.
    storeChunks(v, "Reactor.md", {{"thorium reactor design", "molten salt"}});
    storeChunks(v, "Fuel.md", {{"first line\nsecond line", "molten salt"}});

    const ToolResult result = run("search_notes", search("thorium"));
    // Fuel's excerpt is its stored chunk text, not the file's "pellets". Its line break is kept,
    // and the second line is not indented.
    EXPECT_EQ(result.text, "Found 2 notes for \"thorium\"" + kHeadingTail +
                               "- Reactor (Reactor.md)\n    thorium reactor design\n"
                               "- Fuel (Fuel.md)\n    first line\nsecond line\n");
    ASSERT_EQ(result.citations.size(), 2);
    EXPECT_EQ(result.citations[1].snippet, QStringLiteral("first line\nsecond line"));
}

TEST_F(AgentSearchTool, ShortQueriesAreNotExpandedAndAMissingQueryAsksNothing) {
    useClient();
    EXPECT_EQ(run("search_notes", R"({"limit": 5})"), failure("Error: 'query' parameter required"));
    // Seven characters once trimmed, one of them written with a combining mark.
    EXPECT_EQ(run("search_notes", search(QStringLiteral(" thoriu\u0301m\n"))),
              answer(QStringLiteral("No notes found matching \" thoriu\u0301m\n\".")));
    // Covers both searches above: neither the missing query nor the short one reached the server.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(logLinesContaining("HyDE").isEmpty());

    server.enqueue(kHaiku, SseScript::text({"Thorium is a metal."}));
    EXPECT_EQ(run("search_notes", search(QStringLiteral("thoriums"))), answer("No notes found matching \"thoriums\"."));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(logLinesContaining("HyDE:").size(), 1);
}

TEST_F(AgentSearchTool, TheExpansionAsksTheSmallModelAndLogsThePassage) {
    OMBREL_SKIP_UNLESS_FETCHED(EmbeddingSupport::sharedModel(), "the sentence encoder");
    useClient();
    AgentVault v;
    v.write("Lakes.md", "cold water\n");
    v.write("Particles.md", "small things\n");
    open({&v});
    const QString passage = QStringLiteral("Alpine lakes freeze over in winter and thaw in spring.");
    // Lakes carries the vector of the very passage the server will return, and Particles that of
    // the question, so the order shows which of the two was searched for.
    storeChunks(v, "Lakes.md", {{"lakes", passage.toStdString()}});
    storeChunks(v, "Particles.md", {{"particles", "zzyzx quark"}});

    // The reply comes in two pieces with blanks around it. Joined and trimmed, it equals the
    // passage.
    server.enqueue(kHaiku, SseScript::text({"  Alpine lakes freeze over ", "in winter and thaw in spring.\n"}));
    const ToolResult expanded = run("search_notes", search(QStringLiteral("  zzyzx quark ")));
    // The passage's meaning ranks first, not the question's.
    EXPECT_TRUE(expanded.text.contains(QStringLiteral(":\n\n- Lakes (Lakes.md)\n    lakes\n- Particles")))
        << expanded.text.toStdString();

    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject body = server.lastBody();
    EXPECT_EQ(body.value("model").toString(), kHaiku);
    EXPECT_EQ(body.value("max_tokens").toInt(), 220);
    EXPECT_EQ(body.value("system").toString(), QString::fromLatin1(HyDE::kSystemPrompt));
    EXPECT_EQ(QString::fromLatin1(HyDE::kSystemPrompt).size(), 262);
    // The model is sent the trimmed query, although the log line keeps its blanks.
    EXPECT_EQ(body.value("messages").toArray(),
              (QJsonArray{QJsonObject{{"role", "user"}, {"content", "zzyzx quark"}}}));
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_EQ(logLinesContaining("HyDE:").size(), 1);
    // The query as given, the passage as trimmed.
    EXPECT_TRUE(logLines().last().endsWith("HyDE:   zzyzx quark  \u2192 " + passage)) << logLines().last().toStdString();

    // Without expansion the question's own meaning ranks first.
    context.client = nullptr;
    // The vault and vectors are unchanged, so the swapped order comes from the missing passage
    // alone.
    EXPECT_TRUE(run("search_notes", search(QStringLiteral("zzyzx quark"))).text.contains(QStringLiteral(":\n\n- Particles")));
}

TEST_F(AgentSearchTool, TheLogLineKeepsSixtyAndEightyCharacters) {
    useClient();
    // Each family emoji is one visible character made of five code points. 30 of them and 40
    // letters make 70 characters, so a cut at 60 leaves 30 letters.
    const QString query = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(30) + QStringLiteral("q").repeated(40);
    // 79 accented letters and "xyz" make 82 characters, so a cut at 80 keeps just the "x".
    const QString passage = QStringLiteral("e\u0301").repeated(79) + QStringLiteral("xyz");
    server.enqueue(kHaiku, SseScript::text({passage}));
    EXPECT_FALSE(run("search_notes", search(query)).isError);
    ASSERT_EQ(logLinesContaining("HyDE:").size(), 1);
    // Matching the end of the line also shows that no ellipsis marks the cut.
    EXPECT_TRUE(logLines().last().endsWith(
        "HyDE: " + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(30) + QStringLiteral("q").repeated(30) +
        " \u2192 " + QStringLiteral("e\u0301").repeated(79) + "x"))
        << logLines().last().toStdString();
}

TEST_F(AgentSearchTool, AFailedOrEmptyExpansionStillAnswers) {
    useClient();
    AgentVault v;
    v.write("Thorium.md", "thorium notes\n");
    open({&v});
    // The same answer is expected after the failed call and after the blank reply, since the
    // keyword search does not depend on the expansion.
    const QString expected = "Found 1 note for \"thorium notes\"" + kHeadingTail + "- Thorium (Thorium.md)\n    thorium notes\n";

    server.setFailingTests(false);
    server.enqueue(kHaiku, FakeReply::status(529));
    EXPECT_EQ(run("search_notes", search("thorium notes")).text, expected);
    ASSERT_EQ(logLinesContaining("HyDE:").size(), 1);
    EXPECT_TRUE(logLinesContaining("HyDE:").last().endsWith(
        QStringLiteral("HyDE: model call failed \u2014 Anthropic returned status 529. Try again later.")));

    // The pieces trim to nothing, so there is no passage to use.
    server.enqueue(kHaiku, SseScript::text({" ", "\n"}));
    EXPECT_EQ(run("search_notes", search("thorium notes")).text, expected);
    // The one line counted here is still that of the failed call above.
    EXPECT_EQ(logLinesContaining("HyDE:").size(), 1) << "an empty reply is not logged";
    // One request for each search, so the 529 was not retried.
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(AgentSearchTool, WithNoVaultTheExpansionIsStillAsked) {
    useClient();
    // No vault is opened, so the passage has nothing to search, yet the request is made.
    server.enqueue(kHaiku, SseScript::text({"A passage."}));
    EXPECT_EQ(run("search_notes", search("thorium fuel cycle")), answer("No notes found matching \"thorium fuel cycle\"."));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(AgentSearchTool, DeletingTheCallClosesTheExpansionRequest) {
    useClient();
    // The reply stops after "half" with the connection left open, so the call is still waiting
    // when it is deleted.
    server.enqueue(kHaiku, SseScript().messageStart().textStart(0).textDelta(0, "half").reply(FakeReply::Ending::Stall));
    bool finished = false;
    // Started directly on the executor, because the test needs the call object while it is still
    // running.
    auto* call = executor.execute("search_notes", search("thorium fuel cycle"), context);
    QObject::connect(call, &ToolCall::finished, [&] { finished = true; });
    // Without this wait the call could be deleted before its request reached the server, and there
    // would be no connection to see closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, 10000));
    // Read from the server's clock, so it can be compared with closedAt().
    const qint64 deletedAt = server.elapsedMs();
    delete call;
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000));
    // The wait above allows five seconds so that a slow close fails here, with its time shown,
    // rather than as a timeout.
    EXPECT_LT(*server.closedAt(0) - deletedAt, 1000);
    // Lets any queued signal arrive before checking that finished was never emitted.
    QCoreApplication::processEvents();
    EXPECT_FALSE(finished);
    // Deleting the call is logged as a failed model call, and the partial "half" is not logged as
    // a passage.
    EXPECT_TRUE(logLinesContaining("HyDE:").last().endsWith(QStringLiteral("HyDE: model call failed \u2014 Operation canceled")));
}

}  // namespace
}  // namespace ombrel::test
