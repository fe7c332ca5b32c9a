// The golden copies of the agent's tool catalogue (tests/fixtures/agent): each tool's description exactly as the
// model reads it, and its input schema.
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

}  // namespace ombrel::test
