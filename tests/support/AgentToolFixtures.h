// The golden copies of the agent's tool catalogue (tests/fixtures/agent): each tool's description exactly as the
// model reads it, and its input schema; and of the agent's system prompt.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace ombrel::test {

// The seven tool names in catalogue order.
QStringList agentToolNames();
// `<name>.description.txt`, decoded as UTF-8 (it has no final line feed).
QString goldenAgentToolDescription(const QString& name);
// `<name>.schema.json`, as stored.
QByteArray goldenAgentToolSchema(const QString& name);
// The catalogue as a messages-API request carries it: [{"name", "description", "input_schema"}, ...].
QJsonArray goldenAgentTools();
// `system-prompt.txt`: the agent's system prompt with no vault open (no final line feed).
QString goldenAgentSystemPrompt();
// The golden prompt alone, or followed by the block that names the open vaults' roots.
bool isAgentSystemPrompt(const QString& system);

}  // namespace ombrel::test
