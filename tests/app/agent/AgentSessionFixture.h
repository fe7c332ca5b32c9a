// An agent session against the fake messages server, with a memory keyring, a history file in a private HOME and
// real vaults with real indexes.
#pragma once

#include "app/agent/AgentSession.h"
#include "app/agent/AnthropicClient.h"
#include "app/agent/ChatHistoryStore.h"
#include "app/agent/ChatToolExecutor.h"
#include "tests/app/agent/AgentToolFixture.h"
#include "tests/app/support/MemoryKeyStore.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {

// Builds streamed replies for a fake messages server and connects an agent session to it, so that
// a test can run whole turns without the real service. A test queues replies by model, makes a
// session from services(), sends a draft and then reads the session, the recorded requests or the
// log. The session gets pointers and callbacks into the fixture, so it has to be gone before the
// fixture is. The key must be stored before the session is made, because the session reads it at
// start.
inline QString sonnet() { return QString::fromLatin1(FakeMessagesServer::kAgentModel); }
inline QString haiku() { return QString::fromLatin1(FakeMessagesServer::kCheckModel); }

// A reply that calls one tool (and says `text` first, when given).
inline FakeReply toolReply(const QString& id, const QString& name, const QString& input, const QString& text = {}) {
    SseScript script;
    script.messageStart();
    int index = 0;
    // Block indexes have to follow on: with text the tool call is block 1, without it block 0.
    if (!text.isEmpty()) script.textBlock(index++, {text});
    script.toolUse(index, id, name, {input});
    return script.messageDelta(QStringLiteral("tool_use")).messageStop().reply();
}

// A reply that calls several tools in turn.
inline FakeReply toolsReply(const QList<std::pair<QString, QString>>& calls) {
    SseScript script;
    script.messageStart();
    // Ids count from toolu_0 in every reply, so they are unique within one reply but not across a
    // turn.
    for (int i = 0; i < calls.size(); ++i)
        script.toolUse(i, QStringLiteral("toolu_%1").arg(i), calls[i].first, {calls[i].second});
    return script.messageDelta(QStringLiteral("tool_use")).messageStop().reply();
}

class AgentSessionFixture : public ::testing::Test {
protected:
    AgentSessionFixture() { server.setCheckingAgentTools(true); }

    AgentServices services() {
        AgentServices s;
        s.keyStore = &keys;
        s.makeClient = [this](const QString& key) -> std::unique_ptr<LlmClient> {
            return std::make_unique<AnthropicClient>(key, LlmEndpoint(server.baseUrl()), &manager);
        };
        s.history = history;
        // Reads the member when called, so vaults set after the session was made still count;
        // history and executor are fixed when services() runs.
        s.vaults = [this] { return vaults; };
        s.executor = executor;
        s.log = [this](const QString& line) { logged << line; };
        return s;
    }

    void storeKey() { keys.items.insert(QStringLiteral("anthropic"), QByteArray(FakeMessagesServer::kTestKey)); }

    // A session whose key read has come back.
    std::unique_ptr<AgentSession> makeSession() {
        auto session = std::make_unique<AgentSession>(services());
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->isKeyLoaded(); }, 5000));
        return session;
    }

    // Sends `text` and waits for the turn to end.
    static void sendAndWait(AgentSession& session, const QString& text) {
        session.setDraft(text);
        session.send();
        // The state has to change inside send() itself; without this check, the wait below could
        // pass on the Ready from before the turn.
        EXPECT_EQ(session.state(), AgentSession::State::Streaming);
        EXPECT_TRUE(QTest::qWaitFor([&] { return session.state() == AgentSession::State::Ready; }, 20000));
    }

    qsizetype requestsFor(const QString& model) const {
        qsizetype n = 0;
        for (const RecordedRequest& r : server.requests())
            if (r.body.object().value("model").toString() == model) ++n;
        return n;
    }

    // Stays first: members are built in this order, and the history path below must be worked out
    // inside the private HOME.
    ScopedAppHome home;
    FakeMessagesServer server;
    QNetworkAccessManager manager;
    MemoryKeyStore keys;
    std::shared_ptr<ChatHistoryStore> history = std::make_shared<ChatHistoryStore>(ChatHistoryStore::defaultFilePath());
    BackgroundWork background;
    std::shared_ptr<ChatToolExecutor> executor = std::make_shared<ChatToolExecutor>(background);
    std::vector<std::shared_ptr<VaultIndex>> vaults;
    QStringList logged;
};

}  // namespace ombrel::test
