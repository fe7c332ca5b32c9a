#include "app/agent/KeyValidator.h"
#include "app/agent/LlmErrorText.h"
#include "tests/app/agent/ClientFixture.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace ombrel::test {
namespace {

using Ending = FakeReply::Ending;

class KeyValidatorTest : public ClientFixture {
protected:
    static QString checkModel() { return QString::fromLatin1(FakeMessagesServer::kCheckModel); }

    // The check's answer: none when accepted.
    std::optional<QString> check(const QString& key) {
        bool called = false;
        std::optional<QString> answer;
        int clientsMade = 0;
        KeyValidator::validate(
            key,
            [&](const QString& candidate) {
                ++clientsMade;
                return std::make_unique<AnthropicClient>(candidate, LlmEndpoint(server.baseUrl()), &manager);
            },
            [&](const std::optional<QString>& message) {
                EXPECT_FALSE(called) << "answered twice";
                called = true;
                answer = message;
            });
        EXPECT_FALSE(called) << "answered inside validate()";
        EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 10000));
        EXPECT_LE(clientsMade, 1);
        return answer;
    }
};

TEST_F(KeyValidatorTest, SendsOneMinimalRequestAndTheFirstEventDecides) {
    server.enqueue(checkModel(), SseScript::text({"Hello"}));
    EXPECT_EQ(check(testKey()), std::nullopt);
    const RecordedRequest request = server.requests().last();
    EXPECT_EQ(request.header("x-api-key"), FakeMessagesServer::kTestKey);
    EXPECT_EQ(request.body.object(), (QJsonObject{{"model", "claude-haiku-4-5-20251001"},
                                                  {"max_tokens", 1},
                                                  {"stream", true},
                                                  {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}}}));

    // A stream that ends before any chunk accepts.
    server.enqueue(checkModel(), SseScript().ping().reply(Ending::CloseDelimited));
    EXPECT_EQ(check(testKey()), std::nullopt);

    // A chunk first accepts although an error follows; the check then drops the connection.
    server.enqueue(checkModel(), SseScript().messageStart().textStart(0).textDelta(0, "H").pause(300)
                                     .errorEvent("overloaded_error", QStringLiteral("Overloaded")).reply(Ending::Stall));
    const qsizetype index = server.requestCount();
    EXPECT_EQ(check(testKey()), std::nullopt);
    const qint64 answeredAt = server.elapsedMs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closedAt(index).has_value(); }, 5000));
    EXPECT_LT(*server.closedAt(index) - answeredAt, 1000);

    server.enqueue(checkModel(), FakeReply::status(401));
    EXPECT_EQ(check(testKey()), "Anthropic rejected the key. Check it and try again.");
    server.enqueue(checkModel(), SseScript().messageStart().errorEvent("overloaded_error", QStringLiteral("Overloaded")).reply());
    EXPECT_EQ(check(testKey()), "Overloaded");
    server.enqueue(checkModel(), FakeReply::rateLimited("12.9"));
    EXPECT_EQ(check(testKey()), "Rate limited. Try again in 12s.");
}

TEST_F(KeyValidatorTest, RefusesAnImplausibleKeyWithoutARequest) {
    struct Case {
        const char* name;
        QString key;
        bool plausible;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"513 characters", QString(513, 'k'), false},
        {"512 characters", QString(512, 'k'), true},
        {"a space inside", "sk-ant abc", false},
        {"a tab inside", "sk-ant\tabc", false},
        {"CR LF inside", "sk-ant-abc\r\nx-evil: 1", false},
        {"a non-ASCII letter", "sk-ant-\u00e9", false},
        {"DEL", "sk-ant-\x7f", false},
        {"a normal key", "sk-ant-api03-AbC_dEf-123~!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyValidator::isPlausibleApiKey(c.key), c.plausible);
        if (!c.plausible) EXPECT_EQ(check(c.key), "That doesn't look like an API key.");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(KeyValidatorTextTest, WordsEveryErrorAndIgnoresUnusableDelays) {
    struct Case {
        LlmError error;
        QString keyCheck;
        QString panel;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {LlmError::Decoding{"bad bytes"}, "Response decoding error: bad bytes", "Response decoding error: bad bytes"},
        {LlmError::ApiError{"overloaded_error", "Overloaded"}, "Overloaded", "Overloaded"},
        {LlmError::Transport{"Host not found"}, "Network error: Host not found", "Network error: Host not found"},
        {LlmError::RateLimited{0.0}, "Rate limited. Try again in 0s.", "Rate limited. Try again in 0s."},
        {LlmError::RateLimited{-5.0}, "Rate limited.", "Rate limited. Try again in a moment."},
        {LlmError::RateLimited{inf}, "Rate limited.", "Rate limited. Try again in a moment."},
        {LlmError::RateLimited{std::nan("")}, "Rate limited.", "Rate limited. Try again in a moment."},
        {LlmError::RateLimited{1e19}, "Rate limited.", "Rate limited. Try again in a moment."},
        {LlmError::RateLimited{9.2e18}, "Rate limited. Try again in 9200000000000000000s.",
         "Rate limited. Try again in 9200000000000000000s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.error));
        EXPECT_EQ(KeyValidator::message(c.error), c.keyCheck);
        EXPECT_EQ(userMessage(c.error), c.panel);
    }
    EXPECT_EQ(KeyValidator::retryHint(12.9), " Try again in 12s.");
    EXPECT_EQ(KeyValidator::retryHint(-1), "");
}

}  // namespace
}  // namespace ombrel::test
