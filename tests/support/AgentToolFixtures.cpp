/*
 * Reads the golden files from the directory compiled in as OMBREL_AGENT_FIXTURE_DIR and assembles
 * them into the tool array and the prompt check. Nothing is cached, so a call reads the disk
 * again.
 */
#include "tests/support/AgentToolFixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace ombrel::test {
namespace {

QByteArray fixture(const QString& fileName) {
    QFile file(QStringLiteral(OMBREL_AGENT_FIXTURE_DIR "/") + fileName);
    // qFatal ends the process, so a missing file cannot pass as empty golden text.
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing agent fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

}  // namespace

QStringList agentToolNames() {
    return {"search_notes", "get_backlinks", "get_tags", "fetch_url", "create_note", "apply_edit", "delete_note"};
}

QString goldenAgentToolDescription(const QString& name) {
    return QString::fromUtf8(fixture(name + QStringLiteral(".description.txt")));
}

QByteArray goldenAgentToolSchema(const QString& name) { return fixture(name + QStringLiteral(".schema.json")); }

QJsonArray goldenAgentTools() {
    QJsonArray tools;
    // The order of the names becomes the order of the array, and array comparison depends on it.
    for (const QString& name : agentToolNames())
        tools.append(QJsonObject{{"name", name},
                                 {"description", goldenAgentToolDescription(name)},
                                 {"input_schema", QJsonDocument::fromJson(goldenAgentToolSchema(name)).object()}});
    return tools;
}

QString goldenAgentSystemPrompt() { return QString::fromUtf8(fixture(QStringLiteral("system-prompt.txt"))); }

bool isAgentSystemPrompt(const QString& system) {
    const QString golden = goldenAgentSystemPrompt();
    if (system == golden) return true;
    const QString vaults =
        golden + QStringLiteral("\n\n# Open vault(s)\nThe vault root path(s) you should save new notes under:\n  ");
    // The size test wants at least one character after the two-space indent, so the heading
    // without a path is refused.
    return system.startsWith(vaults) && system.size() > vaults.size();
}

}  // namespace ombrel::test
