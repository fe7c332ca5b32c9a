// A client of the fake messages-API server, in a private HOME.
#pragma once

#include "app/agent/AnthropicClient.h"
#include "tests/app/agent/LlmTestSupport.h"
#include "tests/app/support/ScopedAppHome.h"
#include "tests/support/FakeMessagesServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel::test {

class ClientFixture : public ::testing::Test {
protected:
    static QString testKey() { return QString::fromLatin1(FakeMessagesServer::kTestKey); }
    static QString agentModel() { return QString::fromLatin1(FakeMessagesServer::kAgentModel); }

    AnthropicClient client(const QString& key = testKey(),
                           std::chrono::milliseconds idle = LlmEndpoint::kDefaultIdleTimeout) {
        return AnthropicClient(key, LlmEndpoint(server.baseUrl(), idle), &manager);
    }

    static LlmRequest userSays(const QString& text, const QString& model = agentModel()) {
        LlmRequest request;
        request.model = model;
        request.messages = {ChatMessage{Role::User, {ContentBlock::Text{text}}}};
        request.maxTokens = 1024;
        return request;
    }

    // Streams `request` and waits for its one end.
    StreamRecord run(AnthropicClient& with, const LlmRequest& request) {
        std::unique_ptr<LlmStream> stream(with.stream(request));
        StreamRecord record;
        record.attach(stream.get());
        EXPECT_TRUE(record.waitForEnd()) << "the stream did not end";
        EXPECT_EQ(record.finishedCount, 1);
        return record;
    }
    StreamRecord run(const LlmRequest& request) {
        AnthropicClient c = client();
        return run(c, request);
    }

    ScopedAppHome home;
    FakeMessagesServer server;
    QNetworkAccessManager manager;
};

}  // namespace ombrel::test
