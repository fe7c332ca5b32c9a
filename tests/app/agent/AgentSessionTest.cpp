// The agent session: the key at start and its entry, the turn with its tool loop, conversation repair, the
// system prompt and the history kept between runs; against the fake messages server and real vault indexes.
#include "app/agent/ConversationRepair.h"
#include "app/platform/Preferences.h"
#include "tests/app/agent/AgentSessionFixture.h"
#include "tests/app/support/EventTurns.h"
#include "tests/support/AgentToolFixtures.h"

#include <QFile>
#include <QSignalSpy>

namespace ombrel::test {
namespace {

using State = AgentSession::State;

// Drives sessions through scripted replies and compares two records of a turn: messages(), the
// bubbles a user sees, and apiHistory(), the blocks that go back to the server. Replies are queued
// before the send, because the request takes the next one for its model. Network and keyring
// answers arrive only while the event loop runs, so a check straight after a call sees just what
// that call did itself, and later effects need a wait. The tests go from the key, through turns
// that call tools, fail or are stopped, to the saved history.
ChatMessage userText(const QString& text) { return {Role::User, {ContentBlock::Text{text}}}; }
ChatMessage assistantText(const QString& text) { return {Role::Assistant, {ContentBlock::Text{text}}}; }

class AgentSessionTest : public AgentSessionFixture {};

// ---- The key

TEST_F(AgentSessionTest, KeyReadAtStartDecidesTheState) {
    {
        // The delay keeps the answer out of the constructor. NeedsKey holds both before and after
        // the read, so only isKeyLoaded() tells "not known yet" from "no key stored".
        keys.jobDelayMs = 30;
        AgentSession session(services());
        EXPECT_FALSE(session.isKeyLoaded()) << "the keyring answers later";
        EXPECT_EQ(session.state(), State::NeedsKey);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.isKeyLoaded(); }, 5000));
        EXPECT_EQ(session.state(), State::NeedsKey);
    }
    storeKey();
    EXPECT_EQ(makeSession()->state(), State::Ready);
    // A fresh store (the first one keeps the key it read for the process).
    MemoryKeyStore noBus;
    // A keyring that can't be reached must still end the read: isKeyLoaded() turns true and the
    // user is asked for a key, rather than the session waiting for ever.
    noBus.noSessionBus = true;
    AgentServices s = services();
    s.keyStore = &noBus;
    AgentSession session(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.isKeyLoaded(); }, 5000));
    EXPECT_EQ(session.state(), State::NeedsKey);
}

TEST_F(AgentSessionTest, RefusedKeyKeepsTheDraftAndSavesNothing) {
    auto session = makeSession();
    // The key is tried out with a request to the check model, so the refusal is queued for that
    // model and not for the one that answers turns.
    server.enqueue(haiku(), FakeReply::status(401));
    // The blanks around the key show two things at once: the request carries the trimmed key,
    // while the draft keeps exactly what was typed, so that the user can correct it.
    session->setKeyDraft(QStringLiteral("  %1\n").arg(FakeMessagesServer::kTestKey));
    QSignalSpy validating(session.get(), &AgentSession::isValidatingKeyChanged);
    session->submitKey();
    EXPECT_TRUE(session->isValidatingKey());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isValidatingKey(); }, 10000));
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Anthropic rejected the key. Check it and try again."));
    EXPECT_EQ(session->keyDraft(), QStringLiteral("  %1\n").arg(FakeMessagesServer::kTestKey));
    EXPECT_EQ(session->state(), State::NeedsKey);
    // Nothing may reach the keyring before the server has accepted the key.
    EXPECT_EQ(keys.writeJobs, 0);
    // One change to true at the submit and one back to false at the answer.
    EXPECT_EQ(validating.count(), 2);
    // The key went out trimmed.
    EXPECT_EQ(server.requests().last().header("x-api-key"), QByteArray(FakeMessagesServer::kTestKey));
}

TEST_F(AgentSessionTest, AcceptedKeyIsSavedAndMakesTheSessionReady) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked keyring" : "open keyring");
        // The first round leaves its key in the store, so the second has to start from an empty
        // one.
        keys.items.clear();
        keys.locked = locked;
        auto session = makeSession();
        server.enqueue(haiku(), SseScript::text({QStringLiteral("h")}));
        session->setKeyDraft(QString::fromLatin1(FakeMessagesServer::kTestKey));
        session->submitKey();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isValidatingKey(); }, 10000));
        EXPECT_EQ(session->state(), State::Ready);
        EXPECT_EQ(session->keyDraft(), QString());
        // A failed save doesn't undo the accepted key: the session is Ready in both rounds, and
        // the message tells the user that the key lasts only for this run.
        if (locked) {
            EXPECT_EQ(session->errorMessage(),
                      QStringLiteral("Couldn't store the key in the system keyring (%1). It works until Ombrel quits.")
                          .arg(MemoryKeyStore::kLockedText));
        } else {
            EXPECT_EQ(session->errorMessage(), std::nullopt);
            EXPECT_EQ(keys.items.value(QStringLiteral("anthropic")), QByteArray(FakeMessagesServer::kTestKey));
        }
        // The client works: a turn goes through with the new key.
        server.enqueue(sonnet(), SseScript::text({QStringLiteral("ok")}));
        sendAndWait(*session, QStringLiteral("hello"));
        // Only the last bubble is looked at, since both rounds share one history store and the
        // second session may start with the first one's messages.
        EXPECT_EQ(session->messages().last().content, QStringLiteral("ok"));
    }
}

TEST_F(AgentSessionTest, BlankOrImplausibleKeysSendNothing) {
    auto session = makeSession();
    // Blank after trimming counts as no entry at all, so neither a check nor an error line
    // results.
    session->setKeyDraft(QStringLiteral("   "));
    session->submitKey();
    EXPECT_FALSE(session->isValidatingKey());
    EXPECT_EQ(session->errorMessage(), std::nullopt);

    // The tab is inside the key, where trimming doesn't reach it. Such a key is turned down with a
    // message but without a request, as the count of 0 below confirms.
    session->setKeyDraft(QStringLiteral("sk-a\tb"));
    session->submitKey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session->isValidatingKey(); }, 5000));
    EXPECT_EQ(session->errorMessage(), QStringLiteral("That doesn't look like an API key."));
    EXPECT_EQ(session->state(), State::NeedsKey);
    EXPECT_EQ(server.requestCount(), 0);
}

// ---- The turn

TEST_F(AgentSessionTest, SendWithoutClientOrWithBlankDraftChangesNothing) {
    {
        auto session = makeSession();  // no key
        // With no key there is no client to send with. The draft has to survive, or the user would
        // lose the text while entering a key.
        session->setDraft(QStringLiteral("hello"));
        session->send();
        EXPECT_TRUE(session->messages().isEmpty());
        EXPECT_EQ(session->draft(), QStringLiteral("hello"));
    }
    storeKey();
    auto session = makeSession();
    session->setDraft(QStringLiteral("  \n\t "));
    session->send();
    EXPECT_TRUE(session->messages().isEmpty());
    EXPECT_EQ(session->state(), State::Ready);
    // Neither refused send may write a history file, not even an empty one.
    EXPECT_FALSE(history->load().has_value());
}

TEST_F(AgentSessionTest, ToolCallFoldsIntoTheBubbleAndTheConversation) {
    storeKey();
    auto session = makeSession();
    // The turn takes two requests to the agent model: this reply asks for the search, and the one
    // queued last answers once the result has gone back.
    server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_1"), QStringLiteral("search_notes"),
                                       QStringLiteral("{\"query\":\"thorium\"}"), QStringLiteral("Let me check.")));
    // Meant for the query expansion of search_notes, which uses the check model and so has a queue
    // of its own.
    server.enqueue(haiku(), SseScript::text({QStringLiteral("Thorium is a metal.")}));
    server.enqueue(sonnet(), SseScript::text({QStringLiteral(" Done")}));
    QSignalSpy appended(session.get(), &AgentSession::messageAppended);
    sendAndWait(*session, QStringLiteral("  what about thorium?\n"));

    // Two replies but one assistant bubble: the text after the tool call is added to the bubble
    // the turn opened, so messageAppended fires once for the user and once for the assistant.
    ASSERT_EQ(session->messages().size(), 2);
    EXPECT_EQ(appended.count(), 2);
    EXPECT_EQ(session->messages()[0].content, QStringLiteral("what about thorium?"));
    EXPECT_EQ(session->messages()[0].role, Role::User);
    // The status gets a line of its own between the two texts. The user's text is trimmed, but the
    // reply's leading space stays, since streamed pieces must be joined as they came.
    EXPECT_EQ(session->messages()[1].content, QStringLiteral("Let me check.\n[Searching: thorium]\n Done"));
    EXPECT_EQ(session->draft(), QString());
    EXPECT_EQ(session->errorMessage(), std::nullopt);

    const QList<ChatMessage>& api = session->apiHistory();
    // The conversation keeps the steps that the bubble folds together: user text, reply with text
    // and call, user message with the result, final reply.
    ASSERT_EQ(api.size(), 4);
    EXPECT_EQ(api[0], userText(QStringLiteral("what about thorium?")));
    ASSERT_EQ(api[1].blocks.size(), 2);
    EXPECT_EQ(api[1].blocks[0], ContentBlock(ContentBlock::Text{QStringLiteral("Let me check.")}));
    EXPECT_EQ(api[1].blocks[1], ContentBlock(ContentBlock::ToolUse{QStringLiteral("toolu_1"), QStringLiteral("search_notes"),
                                                                   QByteArray("{\"query\":\"thorium\"}")}));
    ASSERT_EQ(api[2].blocks.size(), 1);
    EXPECT_EQ(std::get<ContentBlock::ToolResult>(api[2].blocks[0].value).toolUseId, QStringLiteral("toolu_1"));
    EXPECT_EQ(api[3], assistantText(QStringLiteral(" Done")));

    // The second request carried the result after the call, and the server's checks passed.
    EXPECT_EQ(requestsFor(sonnet()), 2);
    const QJsonArray sent = server.lastBody().value("messages").toArray();
    // Three and not four, because the request was made before the final reply existed.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].toObject().value("content").toArray()[0].toObject().value("type").toString(),
              QStringLiteral("tool_result"));
    EXPECT_EQ(server.lastBody().value("max_tokens").toInt(), 4096);
    EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join('\n').toStdString();
}

TEST_F(AgentSessionTest, ToolStatusLines) {
    // A status names its argument only if the input is a JSON object holding a non-empty string
    // under the expected key. A number, broken JSON, an array or an empty tag gives the general
    // line instead, and a tool without a line of its own is shown by its name.
    const struct {
        const char* tool;
        const char* input;
        const char* status;
    } cases[] = {
        {"search_notes", R"({"query":"thorium"})", "Searching: thorium"},
        {"search_notes", R"({"query":3})", "Searching notes\u2026"},
        {"search_notes", "not json", "Searching notes\u2026"},
        {"get_backlinks", R"({"note_path":"/v/a.md"})", "Checking backlinks: /v/a.md"},
        {"get_backlinks", "{}", "Checking backlinks\u2026"},
        {"get_tags", R"({"tag":"work"})", "Reading tag: #work"},
        {"get_tags", R"({"tag":""})", "Listing tags\u2026"},
        {"get_tags", "[\"tag\"]", "Listing tags\u2026"},
        {"fetch_url", R"({"url":"https://a.example"})", "Running fetch_url\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentSession::toolStatusLine(QString::fromUtf8(c.tool), QByteArray(c.input)), QString::fromUtf8(c.status))
            << c.tool << " " << c.input;
}

TEST_F(AgentSessionTest, ToolLoopStopsAfterSixRequests) {
    storeKey();
    auto session = makeSession();
    // One reply more than the limit allows, so a seventh request would be answered and show up in
    // the count, instead of failing for want of a reply.
    for (int i = 0; i < 7; ++i)
        server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_%1").arg(i), QStringLiteral("get_tags"), QStringLiteral("{}")));
    sendAndWait(*session, QStringLiteral("loop"));
    EXPECT_EQ(requestsFor(sonnet()), 6);
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Tool-use loop exceeded 6 iterations. Stopping for safety."));
    // The sixth reply's call, toolu_5, is still run and answered before the loop gives up. Ending
    // on an unanswered call would leave a conversation that the next request can't carry as it
    // stands.
    const ChatMessage last = session->apiHistory().last();
    EXPECT_EQ(last.role, Role::User);
    ASSERT_EQ(last.blocks.size(), 1);
    EXPECT_EQ(std::get<ContentBlock::ToolResult>(last.blocks[0].value).toolUseId, QStringLiteral("toolu_5"));
    EXPECT_EQ(session->messages().last().content.count(QStringLiteral("[Listing tags\u2026]")), 6);
}

TEST_F(AgentSessionTest, StopDuringTheSixthRepliesToolsSetsNoLimitLineAndAnswersTheCalls) {
    storeKey();
    auto session = makeSession();
    // These use up five of the six allowed requests, so the stop falls in the last permitted
    // round, where the limit message would be due next.
    for (int i = 0; i < 5; ++i)
        server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_%1").arg(i), QStringLiteral("get_tags"), QStringLiteral("{}")));
    // The sixth reply's search waits for its query expansion, which never answers.
    server.enqueue(sonnet(), toolsReply({{QStringLiteral("get_tags"), QStringLiteral("{}")},
                                         {QStringLiteral("search_notes"), QStringLiteral("{\"query\":\"thorium reactors\"}")},
                                         {QStringLiteral("get_tags"), QStringLiteral("{}")}}));
    server.enqueue(haiku(), SseScript().messageStart().reply(FakeReply::Ending::Stall));
    // sendAndWait() can't be used here, because this turn doesn't end until it is stopped.
    session->setDraft(QStringLiteral("loop"));
    session->send();
    // The expansion request proves that the first get_tags is over and the search is under way,
    // which is the moment the stop has to hit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsFor(haiku()) == 1; }, 20000))
        << requestsFor(sonnet()) << " " << session->messages().last().content.toStdString() << " "
        << session->errorMessage().value_or("").toStdString() << server.problems().join('\n').toStdString();
    // stop() takes effect at once: the state is checked without running the event loop in between.
    session->stop();
    EXPECT_EQ(session->state(), State::Ready);
    EXPECT_EQ(session->errorMessage(), std::nullopt);
    // Nothing late may arrive: the abandoned stream's connection is closed, and what that posted is delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(server.requestCount() - 1).has_value(); }, 10000));
    ASSERT_TRUE(waitForEventsPostedSoFar());
    // Checked a second time because the abandoned tool phase could otherwise still finish late and
    // set the limit message.
    EXPECT_EQ(session->errorMessage(), std::nullopt);

    // The cut tool phase is answered, so the next request is accepted.
    const ChatMessage last = session->apiHistory().last();
    // Every call of the reply gets a result, in call order: the finished get_tags keeps its real
    // one, while the interrupted search and the get_tags that never ran are marked as errors.
    ASSERT_EQ(last.blocks.size(), 3);
    EXPECT_FALSE(std::get<ContentBlock::ToolResult>(last.blocks[0].value).isError);
    EXPECT_EQ(std::get<ContentBlock::ToolResult>(last.blocks[1].value),
              (ContentBlock::ToolResult{QStringLiteral("toolu_1"), QStringLiteral("Cancelled by the user."), true}));
    EXPECT_TRUE(std::get<ContentBlock::ToolResult>(last.blocks[2].value).isError);
    // The server's own checks judge the repaired conversation here; a call left without a result
    // would be listed in problems().
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("fine")}));
    sendAndWait(*session, QStringLiteral("again"));
    EXPECT_EQ(session->messages().last().content, QStringLiteral("fine"));
    EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join('\n').toStdString();
}

TEST_F(AgentSessionTest, CitationsAreMergedByPathAcrossTheTurn) {
    AgentVault vault;
    for (const char* name : {"a.md", "b.md"}) vault.write(name, "# Note\n#alpha\n");
    vault.pass();
    // The session asks for the vaults through a callback that reads this member, so it is set
    // before the turn starts.
    vaults = {vault.index};
    storeKey();
    auto session = makeSession();
    // Two calls citing the same notes in one reply, then the same again in the next reply.
    server.enqueue(sonnet(), toolsReply({{QStringLiteral("get_tags"), QStringLiteral("{\"tag\":\"alpha\"}")},
                                         {QStringLiteral("get_tags"), QStringLiteral("{\"tag\":\"alpha\"}")}}));
    server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_9"), QStringLiteral("get_tags"), QStringLiteral("{\"tag\":\"alpha\"}")));
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("Two notes.")}));
    QSignalSpy citationsChanged(session.get(), &AgentSession::messageCitationsChanged);
    sendAndWait(*session, QStringLiteral("which notes are alpha?"));
    const QList<Citation>& citations = session->messages().last().citations;
    // Three calls name the same two notes, six citations in all, and merging by path leaves two.
    ASSERT_EQ(citations.size(), 2);
    // Sorted because the order of the citations isn't what is being tested.
    QStringList paths{citations[0].path, citations[1].path};
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QString::fromStdString(vault.root() + "/a.md"), QString::fromStdString(vault.root() + "/b.md")}));
    // The two calls of the first reply are merged before the signal goes out, and the second reply
    // brings no new path, so one signal covers the turn.
    EXPECT_EQ(citationsChanged.count(), 1) << "the later reply added nothing";
    EXPECT_TRUE(session->messages().first().citations.isEmpty());
}

TEST_F(AgentSessionTest, SystemPromptIsTheGoldenTextWithTheTurnsVaults) {
    EXPECT_EQ(AgentSession::buildSystemPrompt({}), goldenAgentSystemPrompt());
    // The text has 1549 UTF-16 units but 1557 bytes in UTF-8. The difference comes from characters
    // outside ASCII, so one that was lost or replaced would change these numbers.
    EXPECT_EQ(goldenAgentSystemPrompt().size(), 1549);
    EXPECT_EQ(goldenAgentSystemPrompt().toUtf8().size(), 1557);
    EXPECT_TRUE(AgentSession::buildSystemPrompt({QStringLiteral("/a"), QStringLiteral("/b")})
                    .endsWith(QStringLiteral("\n\n# Open vault(s)\nThe vault root path(s) you should save new notes "
                                             "under:\n  /a\n  /b")));

    // What a turn sends: the vaults in the order the source gives them.
    AgentVault first;
    AgentVault second;
    // Listed against the order of creation, so that a prompt built in creation order would fail
    // the comparison.
    vaults = {second.index, first.index};
    storeKey();
    auto session = makeSession();
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("ok")}));
    sendAndWait(*session, QStringLiteral("hi"));
    EXPECT_EQ(server.lastBody().value("system").toString(),
              AgentSession::buildSystemPrompt({QString::fromStdString(second.root()), QString::fromStdString(first.root())}));
}

TEST_F(AgentSessionTest, StreamErrorsEndTheTurnWithTheirLine) {
    storeKey();
    auto session = makeSession();
    // A 401 in the middle of a turn: the first reply's text stays in the bubble.
    server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_1"), QStringLiteral("get_tags"), QStringLiteral("{}"),
                                       QStringLiteral("Looking.")));
    server.enqueue(sonnet(), FakeReply::status(401));
    server.setFailingTests(false);
    sendAndWait(*session, QStringLiteral("tags?"));
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Anthropic rejected the API key. Re-enter it from the panel or Settings."));
    // A key refused during a turn doesn't send the session back to NeedsKey; the message asks for
    // a new one instead.
    EXPECT_EQ(session->state(), State::Ready);
    // The bubble keeps what came and says, on a line of its own, why no more comes.
    EXPECT_EQ(session->messages().last().content,
              QStringLiteral("Looking.\n[Listing tags\u2026]\n"
                             "Anthropic rejected the API key. Re-enter it from the panel or Settings."));

    // An error event without a message, after some text: the text stays, the reply is not in the conversation.
    const qsizetype before = session->apiHistory().size();
    // The event has a type but no message. The user then sees the fallback "Unknown error", not
    // the type.
    server.enqueue(sonnet(), SseScript()
                                 .messageStart()
                                 .textStart(0)
                                 .textDelta(0, QStringLiteral("Half"))
                                 .errorEvent(QStringLiteral("overloaded_error"), std::nullopt)
                                 .reply());
    sendAndWait(*session, QStringLiteral("again"));
    EXPECT_EQ(session->errorMessage(), QStringLiteral("Unknown error"));
    EXPECT_EQ(session->messages().last().content, QStringLiteral("Half\nUnknown error"));
    // The question stays in the conversation without an answer. The next send adds another user
    // message after it, and the two are merged for the request.
    EXPECT_EQ(session->apiHistory().size(), before + 1) << "only the user message was added";

    // A reply the server closes before its end, a tool call of it come whole: what came stays, with a line that says
    // it was cut off; the reply is not in the conversation and its call is not run.
    const qsizetype kept = session->apiHistory().size();
    const qsizetype sent = requestsFor(sonnet());
    // No message_stop follows, and the connection simply closes. The tool_use stop reason alone
    // must not be taken for a finished reply.
    server.enqueue(sonnet(), SseScript()
                                 .messageStart()
                                 .textBlock(0, {QStringLiteral("Part")})
                                 .toolUse(1, QStringLiteral("toolu_2"), QStringLiteral("get_tags"),
                                          {QStringLiteral("{}")})
                                 .messageDelta(QStringLiteral("tool_use"))
                                 .reply(FakeReply::Ending::CloseDelimited));
    sendAndWait(*session, QStringLiteral("and then?"));
    EXPECT_EQ(session->errorMessage(), QStringLiteral("The reply was cut off before it ended."));
    // The status line appears as the call streams in, so it is shown even though the call is never
    // run.
    EXPECT_EQ(session->messages().last().content,
              QStringLiteral("Part\n[Listing tags\u2026]\nThe reply was cut off before it ended."));
    EXPECT_EQ(session->apiHistory().size(), kept + 1) << "only the user message was added";
    EXPECT_EQ(requestsFor(sonnet()), sent + 1) << "no tool result was sent";
}

TEST_F(AgentSessionTest, StopAndNewSendDropTheOldTurn) {
    storeKey();
    auto session = makeSession();
    // The reply stalls after its first text, which keeps the turn open for as long as the test
    // needs.
    server.enqueue(sonnet(), SseScript()
                                 .messageStart()
                                 .textStart(0)
                                 .textDelta(0, QStringLiteral("Slow"))
                                 .reply(FakeReply::Ending::Stall));
    session->setDraft(QStringLiteral("first"));
    session->send();
    // Waiting for the text makes sure that the first stream is really being read when the second
    // send cuts in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->messages().last().content == QStringLiteral("Slow"); }, 10000));
    // The spy starts while the state is already Streaming. The second send keeps it there, so the
    // only change left to count is the new turn's end; a late end of the old turn could add more.
    QSignalSpy states(session.get(), &AgentSession::stateChanged);
    // A new send while the first streams: the first never sets the state again.
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("Second")}, QStringLiteral("end_turn")));
    session->setDraft(QStringLiteral("second"));
    session->send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->state() == State::Ready; }, 10000));
    EXPECT_EQ(states.count(), 1);
    // Both turns keep their bubbles, the interrupted one with the text it had received.
    ASSERT_EQ(session->messages().size(), 4);
    EXPECT_EQ(session->messages()[1].content, QStringLiteral("Slow"));
    EXPECT_EQ(session->messages()[3].content, QStringLiteral("Second"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closedAt(0).has_value(); }, 5000)) << "the first request was cancelled";
    // The interrupted reply is not in the conversation; the two user messages were merged when sent.
    const QJsonArray sent = server.lastBody().value("messages").toArray();
    // "first" and "second" travel as two text blocks of one user message, because no reply stands
    // between them in the conversation.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value("content").toArray().size(), 2);

    // Both records must be emptied together, or the next request would carry text that is no
    // longer on screen.
    session->clearConversation();
    EXPECT_TRUE(session->messages().isEmpty());
    EXPECT_TRUE(session->apiHistory().isEmpty());
}

TEST_F(AgentSessionTest, NormaliseForSendRepairsOddConversations) {
    // The rows share one call and its result, so a row can only differ in where they stand and
    // whether the result is there.
    const ContentBlock::ToolUse call{QStringLiteral("t1"), QStringLiteral("get_tags"), "{}"};
    const ContentBlock::ToolResult result{QStringLiteral("t1"), QStringLiteral("r"), false};
    // The same text and error mark that stop() leaves behind, used here for a call that was never
    // answered.
    const ContentBlock cancelled = ContentBlock::ToolResult{QStringLiteral("t1"), QStringLiteral("Cancelled by the user."), true};
    // Messages without content are dropped first, which can put two user messages side by side;
    // those are joined. So "a", an empty reply and "b" become one user message with two blocks.
    // Results have to come before text in the message after a call, so one that arrives after "b"
    // is moved ahead of it, and a missing one is put in as cancelled.
    const struct {
        const char* what;
        QList<ChatMessage> in;
        QList<ChatMessage> out;
    } cases[] = {
        {"an empty assistant bubble between two user messages",
         {userText("a"), assistantText(""), userText("b")},
         {ChatMessage{Role::User, {ContentBlock::Text{"a"}, ContentBlock::Text{"b"}}}}},
        {"a leading assistant message", {assistantText("hi"), userText("a")}, {userText("a")}},
        {"a reply without blocks", {userText("a"), ChatMessage{Role::Assistant, {}}, userText("b")},
         {ChatMessage{Role::User, {ContentBlock::Text{"a"}, ContentBlock::Text{"b"}}}}},
        {"an unanswered call before a new user message",
         {userText("a"), ChatMessage{Role::Assistant, {call}}, userText("b")},
         {userText("a"), ChatMessage{Role::Assistant, {call}}, ChatMessage{Role::User, {cancelled, ContentBlock::Text{"b"}}}}},
        {"results merged after text go first",
         {userText("a"), ChatMessage{Role::Assistant, {call}}, userText("b"), ChatMessage{Role::User, {result}}},
         {userText("a"), ChatMessage{Role::Assistant, {call}}, ChatMessage{Role::User, {result, ContentBlock::Text{"b"}}}}},
        {"an answered call is left alone",
         {userText("a"), ChatMessage{Role::Assistant, {call}}, ChatMessage{Role::User, {result}}},
         {userText("a"), ChatMessage{Role::Assistant, {call}}, ChatMessage{Role::User, {result}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseForSend(c.in), c.out) << c.what;
}

TEST_F(AgentSessionTest, ACutToolInputIsKeptAsAnEmptyObject) {
    storeKey();
    auto session = makeSession();
    // The input breaks off inside a string, yet the reply itself ends properly, so the call is run
    // and the turn goes on.
    server.enqueue(sonnet(), SseScript()
                                 .messageStart()
                                 .toolUse(0, QStringLiteral("toolu_1"), QStringLiteral("get_tags"), {QStringLiteral("{\"tag\":\"al")})
                                 .messageDelta(QStringLiteral("tool_use"))
                                 .messageStop()
                                 .reply());
    server.enqueue(sonnet(), SseScript::text({QStringLiteral("ok")}));
    sendAndWait(*session, QStringLiteral("tags"));
    // The broken text isn't valid JSON and would spoil the next request, which has to send the
    // call back; an empty object can always be sent.
    EXPECT_EQ(std::get<ContentBlock::ToolUse>(session->apiHistory()[1].blocks[0].value).inputJson, QByteArray("{}"));
    EXPECT_EQ(session->messages().last().content, QStringLiteral("[Listing tags\u2026]\nok"));
    EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join('\n').toStdString();
}

// ---- History

TEST_F(AgentSessionTest, HistorySurvivesARestartBitForBit) {
    storeKey();
    // Kept outside the block because the first session must be gone before the second one reads
    // the file.
    QList<ChatPanelMessage> before;
    {
        auto session = makeSession();
        server.enqueue(sonnet(), toolReply(QStringLiteral("toolu_1"), QStringLiteral("get_tags"), QStringLiteral("{}"),
                                           QStringLiteral("A sentence.")));
        server.enqueue(sonnet(), SseScript::text({QStringLiteral(" Done.")}));
        sendAndWait(*session, QStringLiteral("remember this"));
        before = session->messages();
    }
    // Saving goes on in the background, so the file may only be read once the writes are through.
    history->waitForWrites();
    // In its own file, not in the preferences.
    QFile prefs(Preferences::defaultFilePath());
    // The preferences file need not exist; if it doesn't, there is nothing to look for in it.
    if (prefs.open(QIODevice::ReadOnly)) EXPECT_FALSE(prefs.readAll().contains("so.ombrel.chat.history.v1"));
    QFile own(ChatHistoryStore::defaultFilePath());
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_TRUE(own.readAll().contains("so.ombrel.chat.history.v1"));

    // Cleared so that the line found below can only come from the restored session.
    logged.clear();
    auto restored = std::make_unique<AgentSession>(services());
    // No wait is needed: without a read-ahead, the constructor loads the history itself.
    EXPECT_EQ(restored->messages(), before);
    EXPECT_TRUE(logged.contains(QStringLiteral("AgentSession: restored 2 message(s) from disk")));
    // Only bubbles are saved, so the conversation is rebuilt from them. The four messages of the
    // first run come back as two, with the tool's status line as plain text and no call or result.
    EXPECT_EQ(restored->apiHistory(),
              (QList<ChatMessage>{userText(QStringLiteral("remember this")),
                                  assistantText(QStringLiteral("A sentence.\n[Listing tags\u2026]\n Done."))}));
}

TEST_F(AgentSessionTest, UndecodableHistoryIsLeftUntouched) {
    const QByteArray good =
        R"([{"id":"0F3E5A4C-1B2D-4E6F-8A9B-0C1D2E3F4A5B","role":"user","content":"x","createdAt":1,"citations":[]}])";
    // Each entry spoils one thing in the good text: the case of the role, braces around the id, a
    // missing citations list. All three must be refused, not read leniently.
    const QList<QByteArray> bad = {
        QByteArray(good).replace("\"user\"", "\"User\""),
        QByteArray(good).replace("\"0F3E5A4C-1B2D-4E6F-8A9B-0C1D2E3F4A5B\"", "\"{0F3E5A4C-1B2D-4E6F-8A9B-0C1D2E3F4A5B}\""),
        QByteArray(good).replace(",\"citations\":[]", ""),
    };
    {
        history->save(good);
        EXPECT_EQ(AgentSession(services()).messages().size(), 1) << "the fixture itself decodes";
    }
    for (const QByteArray& stored : bad) {
        history->save(stored);
        history->waitForWrites();
        QFile file(ChatHistoryStore::defaultFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Taken from the disk and not from `stored`, since the comparison is about what the
        // session does to the file.
        const QByteArray bytes = file.readAll();
        file.close();
        {
            AgentSession session(services());
            EXPECT_TRUE(session.messages().isEmpty()) << stored.toStdString();
        }
        // The session is gone by now, but a write it had started could still be on its way;
        // without this wait the check could pass too early.
        history->waitForWrites();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(AgentSessionTest, AConversationReadAheadArrivesAfterStartAndASendFirstTakesIt) {
    storeKey();
    // Long enough that the key, read on the next turn, is in before the conversation.
    QList<ChatPanelMessage> stored;
    for (int i = 0; i < 2000; ++i)
        stored << ChatPanelMessage{QUuid::createUuid(), i % 2 ? Role::Assistant : Role::User,
                                   QStringLiteral("earlier message %1").arg(i), double(i), {}};
    history->save(encodeChatHistory(stored));
    history->waitForWrites();
    // Builds a new store on each call, because the read-ahead belongs to the store and has to
    // start afresh for each case.
    const auto readAhead = [&] {
        auto store = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
        store->prefetch();
        AgentServices s = services();
        s.history = store;
        return s;
    };

    // Left alone, the session shows nothing until the conversation is there, then all of it, once.
    {
        AgentSession session(readAhead());
        QSignalSpy loaded(&session, &AgentSession::historyLoaded);
        // The end of the read is delivered through the event loop, which hasn't run yet, so this
        // holds however fast the disk is.
        EXPECT_FALSE(session.isHistoryLoaded());
        EXPECT_TRUE(session.messages().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.isHistoryLoaded(); }, 5000));
        EXPECT_EQ(session.messages(), stored);
        // Lets anything already posted arrive, so that a second historyLoaded would be counted.
        ASSERT_TRUE(waitForEventsPostedSoFar());
        EXPECT_EQ(loaded.count(), 1);
    }
    // A session gone before the read ends is never called back, whether its store goes with it or stays (then the
    // store's waiting callers, a later one among them, run once the read is over).
    { AgentSession gone(readAhead()); }
    {
        AgentServices goneServices = readAhead();
        { AgentSession gone(goneServices); }
        bool announced = false;
        // The callback registered here joins the store's waiting callers after the dead session's,
        // so once it has run, the read is over and the session's turn has passed.
        QObject context;
        goneServices.history->whenPrefetched(&context, [&announced] { announced = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return announced; }, 5000));
    }

    // A send before it arrives takes it first: the new message follows the stored ones, and the save keeps them.
    AgentServices withReadAhead = readAhead();
    {
        AgentSession session(withReadAhead);
        // Only the key store's answers are delivered, so the read's end, however soon it comes, waits behind the
        // send.
        for (int turn = 0; turn < 10 && !session.isKeyLoaded(); ++turn)
            QCoreApplication::sendPostedEvents(&keys, QEvent::MetaCall);
        ASSERT_TRUE(session.isKeyLoaded());
        server.enqueue(sonnet(), SseScript::text({QStringLiteral("New answer.")}));
        // If the history were in already, the send would have nothing to fetch and the test would
        // prove nothing.
        ASSERT_FALSE(session.isHistoryLoaded());
        sendAndWait(session, QStringLiteral("new question"));
        EXPECT_TRUE(session.isHistoryLoaded());
        // The 2000 stored messages, the new question and its answer. A send that didn't take the
        // history first would leave only two.
        ASSERT_EQ(session.messages().size(), 2002);
        EXPECT_EQ(session.messages().mid(0, 2000), stored);
        EXPECT_EQ(session.messages()[2000].content, QStringLiteral("new question"));
    }
    withReadAhead.history->waitForWrites();
    // Read through a new store, so the count comes from the file and not from what the old store
    // remembers.
    const auto saved = ChatHistoryStore(ChatHistoryStore::defaultFilePath()).loadMessages();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 2002);
}

TEST(ChatHistoryStoreTest, ASaveMadeWhileTheReadAheadRunsWins) {
    ScopedAppHome home;
    // Gives the read-ahead an old value to find, an empty list that can be told from the later
    // save by its size.
    ChatHistoryStore(ChatHistoryStore::defaultFilePath()).save(R"([])");
    ChatHistoryStore store(ChatHistoryStore::defaultFilePath());
    store.prefetch();
    const QByteArray later =
        R"([{"id":"0F3E5A4C-1B2D-4E6F-8A9B-0C1D2E3F4A5B","role":"user","content":"later","createdAt":1,"citations":[]}])";
    // Saved before the read's end has been waited for, so the older content may still be on its
    // way in.
    store.save(later);
    const auto messages = store.loadMessages();
    ASSERT_TRUE(messages);
    // A size of 0 would mean that the stale read had replaced the newer save, which would lose a
    // message.
    ASSERT_EQ(messages->size(), 1);
    EXPECT_EQ(messages->first().content, QStringLiteral("later"));
}

}  // namespace
}  // namespace ombrel::test
