// The checks the real messages API makes of a request, answered in its own words, so a client fault shows up as
// the API would report it.
#include "tests/support/FakeMessagesServer.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace ombrel::test {
namespace {

RequestRefusal invalid(const QString& message) { return {400, "invalid_request_error", message}; }

bool isInteger(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
}

// The blocks of a message's content; a string is one text block.
QJsonArray blocksOf(const QJsonValue& content) {
    if (content.isString()) return QJsonArray{QJsonObject{{"type", "text"}, {"text", content.toString()}}};
    return content.toArray();
}

std::optional<RequestRefusal> checkMessages(const QJsonArray& messages) {
    if (messages.isEmpty()) return invalid(QStringLiteral("messages: at least one message is required"));
    if (messages.first().toObject().value("role").toString() != "user")
        return invalid(QStringLiteral("messages: first message must use the \"user\" role"));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonObject message = messages[i].toObject();
        const QString where = QStringLiteral("messages.%1").arg(i);
        const QString role = message.value("role").toString();
        if (role != "user" && role != "assistant")
            return invalid(where + QStringLiteral(".role: Input should be 'user' or 'assistant'"));
        const QJsonValue content = message.value("content");
        if (!content.isString() && !content.isArray())
            return invalid(where + QStringLiteral(".content: Input should be a valid list"));
        const bool finalAssistant = i == messages.size() - 1 && role == "assistant";
        if (blocksOf(content).isEmpty() || (content.isString() && content.toString().isEmpty())) {
            if (!finalAssistant)
                return invalid(where + QStringLiteral(": all messages must have non-empty content except for the "
                                                      "optional final assistant message"));
            continue;
        }
        const QJsonArray blocks = blocksOf(content);
        for (qsizetype j = 0; j < blocks.size(); ++j) {
            const QJsonObject block = blocks[j].toObject();
            const QString at = where + QStringLiteral(".content.%1").arg(j);
            const QString type = block.value("type").toString();
            if (type == "text") {
                if (block.value("text").toString().isEmpty())
                    return invalid(where + QStringLiteral(": text content blocks must be non-empty"));
            } else if (type == "tool_use") {
                if (role != "assistant") return invalid(at + QStringLiteral(": tool_use blocks are only allowed in assistant messages"));
                if (!block.value("input").isObject())
                    return invalid(at + QStringLiteral(".tool_use.input: Input should be a valid dictionary"));
            } else if (type == "tool_result") {
                if (!block.value("content").isString() && !block.value("content").isArray())
                    return invalid(at + QStringLiteral(".tool_result.content: Input should be a valid list"));
            } else {
                return invalid(at + QStringLiteral(".type: Input tag '%1' found using 'type' does not match any of the "
                                                   "expected tags").arg(type));
            }
        }
    }
    // Each tool call is answered at the start of the next message, and each answer has its call.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonArray blocks = blocksOf(messages[i].toObject().value("content"));
        QStringList uses;
        for (const QJsonValue& block : blocks)
            if (block.toObject().value("type").toString() == "tool_use") uses << block.toObject().value("id").toString();
        QSet<QString> answered;
        if (i + 1 < messages.size()) {
            for (const QJsonValue& block : blocksOf(messages[i + 1].toObject().value("content"))) {
                if (block.toObject().value("type").toString() != "tool_result") break;
                answered.insert(block.toObject().value("tool_use_id").toString());
            }
        }
        QStringList missing;
        for (const QString& id : uses)
            if (!answered.contains(id)) missing << id;
        if (!missing.isEmpty())
            return invalid(QStringLiteral("messages.%1: `tool_use` ids were found without `tool_result` blocks "
                                          "immediately after: %2. Each `tool_use` block must have a corresponding "
                                          "`tool_result` block in the next message.")
                               .arg(i)
                               .arg(missing.join(", ")));
        if (i == 0) continue;
        const QJsonArray previous = blocksOf(messages[i - 1].toObject().value("content"));
        QSet<QString> previousUses;
        for (const QJsonValue& block : previous)
            if (block.toObject().value("type").toString() == "tool_use") previousUses.insert(block.toObject().value("id").toString());
        for (qsizetype j = 0; j < blocks.size(); ++j) {
            const QJsonObject block = blocks[j].toObject();
            if (block.value("type").toString() == "tool_result" && !previousUses.contains(block.value("tool_use_id").toString()))
                return invalid(QStringLiteral("messages.%1.content.%2: unexpected `tool_use_id` found in `tool_result` "
                                              "blocks: %3. Each `tool_result` block must have a corresponding "
                                              "`tool_use` block in the previous message.")
                                   .arg(i)
                                   .arg(j)
                                   .arg(block.value("tool_use_id").toString()));
        }
    }
    return std::nullopt;
}

std::optional<RequestRefusal> checkTools(const QJsonValue& tools) {
    if (!tools.isArray()) return invalid(QStringLiteral("tools: Input should be a valid list"));
    static const QRegularExpression namePattern(QStringLiteral("^[a-zA-Z0-9_-]{1,64}$"));
    const QJsonArray list = tools.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject tool = list[i].toObject();
        const QString where = QStringLiteral("tools.%1").arg(i);
        if (!namePattern.match(tool.value("name").toString()).hasMatch())
            return invalid(where + QStringLiteral(".name: String should match pattern '^[a-zA-Z0-9_-]{1,64}$'"));
        const QJsonValue schema = tool.value("input_schema");
        if (!schema.isObject()) return invalid(where + QStringLiteral(".input_schema: Input should be a valid dictionary"));
        if (schema.toObject().value("type").toString() != "object")
            return invalid(where + QStringLiteral(".input_schema.type: Input should be 'object'"));
    }
    return std::nullopt;
}

}  // namespace

std::optional<RequestRefusal> validateMessagesRequest(const RecordedRequest& request,
                                                      const std::optional<QString>& apiKey) {
    if (!request.path.endsWith("v1/messages")) return RequestRefusal{404, "not_found_error", QStringLiteral("Not Found")};
    if (request.method != "POST")
        return RequestRefusal{405, "invalid_request_error", QStringLiteral("Method Not Allowed")};
    const QByteArray key = request.header("x-api-key");
    if (key.isEmpty())
        return RequestRefusal{401, "authentication_error", QStringLiteral("x-api-key header is required")};
    if (apiKey && key != apiKey->toUtf8())
        return RequestRefusal{401, "authentication_error", QStringLiteral("invalid x-api-key")};
    if (!request.headers.contains("anthropic-version"))
        return invalid(QStringLiteral("anthropic-version: header is required"));
    if (request.header("anthropic-version") != "2023-06-01")
        return invalid(QStringLiteral("anthropic-version: invalid version %1").arg(QString::fromUtf8(request.header("anthropic-version"))));
    if (request.header("content-type") != "application/json")
        return invalid(QStringLiteral("content-type: must be application/json"));
    if (!request.body.isObject()) return invalid(QStringLiteral("There was an error parsing the body of your request"));

    const QJsonObject body = request.body.object();
    static const QSet<QString> known{"model", "max_tokens", "stream", "messages", "system", "tools"};
    for (auto it = body.begin(); it != body.end(); ++it)
        if (!known.contains(it.key())) return invalid(it.key() + QStringLiteral(": Extra inputs are not permitted"));
    if (!body.value("model").isString()) return invalid(QStringLiteral("model: Field required"));
    if (!body.contains("max_tokens")) return invalid(QStringLiteral("max_tokens: Field required"));
    if (!isInteger(body.value("max_tokens"))) return invalid(QStringLiteral("max_tokens: Input should be a valid integer"));
    const bool streamed = body.value("stream").toBool(false);
    const bool acceptsEvents = request.header("accept") == "text/event-stream";
    if (body.contains("stream") && !body.value("stream").isBool())
        return invalid(QStringLiteral("stream: Input should be a valid boolean"));
    if (streamed != acceptsEvents)
        return invalid(QStringLiteral("stream: a streamed request asks for text/event-stream, and only a streamed one"));
    if (body.contains("system") && (!body.value("system").isString() || body.value("system").toString().isEmpty()))
        return invalid(QStringLiteral("system: text content blocks must be non-empty"));
    if (!body.value("messages").isArray()) return invalid(QStringLiteral("messages: Field required"));
    if (std::optional<RequestRefusal> refusal = checkMessages(body.value("messages").toArray())) return refusal;
    if (body.contains("tools"))
        if (std::optional<RequestRefusal> refusal = checkTools(body.value("tools"))) return refusal;
    return std::nullopt;
}

}  // namespace ombrel::test
