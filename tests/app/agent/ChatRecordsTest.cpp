// The chat history's JSON: what the session stores and reads back between runs.
#include "app/agent/ChatRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace ombrel {
namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("0f8e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b"));

// One valid message object; each case changes one thing in it.
QJsonObject validMessage() {
    return {{"id", "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B"},
            {"role", "assistant"},
            {"content", "Found it."},
            {"createdAt", 790000000.25},
            {"citations", QJsonArray{QJsonObject{{"id", "11111111-2222-3333-4444-555555555555"},
                                                 {"path", "/home/alex/Vault/a.md"},
                                                 {"snippet", "line"}}}}};
}

QByteArray listOf(const QJsonObject& message) {
    return QJsonDocument(QJsonArray{validMessage(), message}).toJson(QJsonDocument::Compact);
}

TEST(ChatRecords, ARoundTripKeepsEveryFieldToTheBit) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> seconds(-1e9, 2e9);
    QList<ChatPanelMessage> messages;
    for (int i = 0; i < 200; ++i) {
        ChatPanelMessage m{QUuid::createUuid(), i % 2 ? Role::Assistant : Role::User,
                           QStringLiteral("text \"%1\" / \u00e9\n\U0001F600").arg(i), seconds(random), {}};
        for (int c = 0; c < i % 3; ++c)
            m.citations.append({QUuid::createUuid(), QStringLiteral("/home/alex/Vault/n%1.md").arg(c),
                                QStringLiteral("snippet\t%1").arg(c)});
        messages.append(m);
    }
    messages[0].createdAt = 0;
    messages[1].createdAt = 800000000;  // a whole number of seconds
    messages[2].createdAt = std::nextafter(790000000.0, 1e10);

    const QByteArray json = encodeChatHistory(messages);
    EXPECT_FALSE(json.contains('\n'));
    const auto decoded = decodeChatHistory(json);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        EXPECT_EQ((*decoded)[i], messages[i]) << i;
        EXPECT_EQ(std::bit_cast<quint64>((*decoded)[i].createdAt), std::bit_cast<quint64>(messages[i].createdAt)) << i;
    }
}

TEST(ChatRecords, WritesUpperCaseIdsAndAnEmptyCitationList) {
    const QByteArray json = encodeChatHistory({{kId, Role::User, QStringLiteral("a/b"), 1.5, {}}});
    const QJsonObject object = QJsonDocument::fromJson(json).array().at(0).toObject();
    EXPECT_EQ(object.value("id").toString(), QStringLiteral("0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(object.value("role").toString(), QStringLiteral("user"));
    EXPECT_TRUE(object.value("citations").isArray());
    EXPECT_TRUE(json.contains("\"citations\":[]")) << json.toStdString();
    EXPECT_TRUE(json.contains("a/b")) << json.toStdString();  // "/" as is
    EXPECT_EQ(encodeChatHistory({}), QByteArray("[]"));
}

TEST(ChatRecords, ReadsWhatTheEncoderWritesAndLowerCaseIdsAndEscapedSlashes) {
    QJsonObject lower = validMessage();
    lower["id"] = "0f8e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b";
    lower["extra"] = "ignored";
    const auto decoded = decodeChatHistory(listOf(lower));
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)[1].id, kId);
    EXPECT_EQ((*decoded)[1].role, Role::Assistant);
    EXPECT_EQ((*decoded)[1].createdAt, 790000000.25);
    ASSERT_EQ((*decoded)[1].citations.size(), 1);
    EXPECT_EQ((*decoded)[1].citations[0].path, QStringLiteral("/home/alex/Vault/a.md"));

    const auto escaped = decodeChatHistory(
        R"([{"id":"0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B","role":"user","content":"a\/b","createdAt":1,"citations":[]}])");
    ASSERT_TRUE(escaped);
    EXPECT_EQ((*escaped)[0].content, QStringLiteral("a/b"));
}

TEST(ChatRecords, AnyFaultFailsTheWholeList) {
    const auto without = [](const char* key) {
        QJsonObject m = validMessage();
        m.remove(key);
        return m;
    };
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject m = validMessage();
        m[key] = value;
        return m;
    };
    QJsonObject citationWithoutSnippet = validMessage();
    citationWithoutSnippet["citations"] =
        QJsonArray{QJsonObject{{"id", "11111111-2222-3333-4444-555555555555"}, {"path", "/a.md"}}};
    const std::pair<const char*, QJsonObject> cases[] = {
        {"no citations key", without("citations")},
        {"no id", without("id")},
        {"no content", without("content")},
        {"no createdAt", without("createdAt")},
        {"role User", with("role", "User")},
        {"role system", with("role", "system")},
        {"braced id", with("id", "{0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5B}")},
        {"id without hyphens", with("id", "0F8E3C2A1B4D4E6F8A9B0C1D2E3F4A5B")},
        {"id not hexadecimal", with("id", "0F8E3C2A-1B4D-4E6F-8A9B-0C1D2E3F4A5G")},
        {"createdAt as a string", with("createdAt", "790000000")},
        {"content as a number", with("content", 5)},
        {"citations as an object", with("citations", QJsonObject{})},
        {"a citation without snippet", citationWithoutSnippet},
    };
    ASSERT_TRUE(decodeChatHistory(listOf(validMessage())));
    for (const auto& [name, message] : cases) EXPECT_EQ(decodeChatHistory(listOf(message)), std::nullopt) << name;
    for (const char* bytes : {"", "{}", "not json", "[1]", "[[]]"})
        EXPECT_EQ(decodeChatHistory(bytes), std::nullopt) << bytes;
}

TEST(ChatRecords, EqualityIsOverEveryField) {
    const ChatPanelMessage message{kId, Role::User, QStringLiteral("a"), 1.0, {{kId, QStringLiteral("/a.md"), {}}}};
    ChatPanelMessage other = message;
    EXPECT_EQ(other, message);
    other.content = QStringLiteral("b");  // same identity, other content
    EXPECT_NE(other, message);
    other = message;
    other.citations[0].snippet = QStringLiteral("s");
    EXPECT_NE(other, message);
    other = message;
    other.citations.append(message.citations[0]);
    EXPECT_NE(other, message);
}

}  // namespace
}  // namespace ombrel
