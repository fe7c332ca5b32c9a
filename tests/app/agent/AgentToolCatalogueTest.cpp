// The catalogue the model reads, against its golden files, and the fake server's check of it.
#include "app/agent/AnthropicClient.h"
#include "app/agent/ChatToolExecutor.h"
#include "tests/app/agent/ClientFixture.h"
#include "tests/support/AgentToolFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrel::test {
namespace {

TEST(AgentToolCatalogue, SevenToolsInOrderWithTheGoldenTextsAndSchemas) {
    const QList<ToolDefinition> tools = ChatToolExecutor::toolDefinitions();
    ASSERT_EQ(tools.size(), 7);
    const std::pair<int, int> sizes[] = {{870, 878}, {568, 570}, {404, 404}, {665, 675},
                                         {841, 843}, {764, 766}, {440, 442}};
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const QString name = agentToolNames()[i];
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(tools[i].name, name);
        EXPECT_EQ(tools[i].description, goldenAgentToolDescription(name));
        EXPECT_EQ(tools[i].description.toUcs4().size(), sizes[i].first);
        EXPECT_EQ(tools[i].description.toUtf8().size(), sizes[i].second);
        EXPECT_FALSE(tools[i].description.endsWith('\n'));
        EXPECT_EQ(tools[i].inputSchemaJson, goldenAgentToolSchema(name));

        const QJsonObject schema = QJsonDocument::fromJson(tools[i].inputSchemaJson).object();
        EXPECT_EQ(schema.value("type").toString(), QStringLiteral("object"));
        EXPECT_EQ(schema.contains("required"), name != QLatin1String("get_tags"));
        for (const QJsonValue& required : schema.value("required").toArray())
            EXPECT_TRUE(schema.value("properties").toObject().contains(required.toString()));
        for (const QJsonValue& property : schema.value("properties").toObject())
            EXPECT_EQ(property.toObject().keys(), (QStringList{"description", "type"}));
    }
    const QJsonObject search = QJsonDocument::fromJson(tools[0].inputSchemaJson).object();
    EXPECT_EQ(search.value("properties")["limit"]["type"].toString(), QStringLiteral("integer"));
    const QJsonObject create = QJsonDocument::fromJson(tools[4].inputSchemaJson).object();
    EXPECT_EQ(create.value("required").toArray(), (QJsonArray{"path", "content"}));
    // The Linux forms of the model's texts.
    for (const ToolDefinition& tool : tools) {
        EXPECT_FALSE(tool.description.contains(QChar(0x2318))) << tool.name.toStdString();
        EXPECT_FALSE(tool.description.contains(QStringLiteral("/Users/"))) << tool.name.toStdString();
    }
    EXPECT_TRUE(tools[5].description.contains(QStringLiteral("accepts (Ctrl+Return) or rejects (Ctrl+Backspace)")));
    EXPECT_TRUE(tools[4].description.endsWith(
        QStringLiteral(R"({"path": "/home/alex/Vault/Thorium-MSR-overview.md", "content": "---\ntitle: ..."})")));
}

class AgentToolCheck : public ClientFixture {};

TEST_F(AgentToolCheck, TheFakeServerAcceptsOnlyTheGoldenCatalogue) {
    server.setCheckingAgentTools(true);
    server.setFailingTests(false);
    server.enqueue(agentModel(), SseScript::text({"ok"}));
    server.enqueue(agentModel(), SseScript::text({"ok"}));
    server.enqueue(agentModel(), SseScript::text({"ok"}));
    LlmRequest request = userSays(QStringLiteral("hi"));
    request.tools = ChatToolExecutor::toolDefinitions();
    request.system = goldenAgentSystemPrompt();
    EXPECT_TRUE(run(request).end->isNormal());
    EXPECT_TRUE(server.problems().isEmpty()) << server.problems().join('\n').toStdString();

    request.tools[3].description += QStringLiteral(" ");
    EXPECT_FALSE(run(request).end->isNormal());
    ASSERT_EQ(server.problems().size(), 1);
    EXPECT_TRUE(server.problems()[0].contains(QStringLiteral("tests/fixtures/agent")));

    // The agent's system prompt is checked as well.
    request.tools = ChatToolExecutor::toolDefinitions();
    request.system = goldenAgentSystemPrompt() + QStringLiteral(" ");
    EXPECT_FALSE(run(request).end->isNormal());
    ASSERT_EQ(server.problems().size(), 2);
}

}  // namespace
}  // namespace ombrel::test
