/*
 * Builds the JSON text of a request from its typed form. Messages come first, then the fixed
 * members, then the tools, and the object is turned into bytes only after every part has
 * succeeded. JSON that arrives as text passes through one helper, which writes its failure
 * straight into the error of the body being built. The first failure therefore ends the work, and
 * the half-built object is dropped.
 */
#include "app/agent/RequestBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ombrel {
namespace {

// The parser refuses a top-level scalar, so what comes back is an object or an array.
std::optional<QJsonValue> parseEmbedded(const QByteArray& json, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Empty text is a parse error too, so a tool use without input has to carry "{}".
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return std::nullopt;
    }
    if (document.isObject()) return QJsonValue(document.object());
    return QJsonValue(document.array());
}

std::optional<QJsonValue> encodeContent(const QList<ContentBlock>& blocks, QString& error) {
    // The short form needs the single block to be text. A lone tool use or tool result goes on to
    // the array form, and an empty list becomes an empty array.
    if (blocks.size() == 1)
        if (const auto* text = std::get_if<ContentBlock::Text>(&blocks.front().value)) return QJsonValue(text->text);
    QJsonArray content;
    for (const ContentBlock& block : blocks) {
        if (const auto* text = std::get_if<ContentBlock::Text>(&block.value)) {
            content.append(QJsonObject{{"type", "text"}, {"text", text->text}});
        } else if (const auto* use = std::get_if<ContentBlock::ToolUse>(&block.value)) {
            const std::optional<QJsonValue> input = parseEmbedded(use->inputJson, error);
            if (!input) return std::nullopt;
            content.append(QJsonObject{{"type", "tool_use"}, {"id", use->id}, {"name", use->name}, {"input", *input}});
        } else {
            const auto& result = std::get<ContentBlock::ToolResult>(block.value);
            content.append(QJsonObject{{"type", "tool_result"},
                                       {"tool_use_id", result.toolUseId},
                                       {"content", result.content},
                                       {"is_error", result.isError}});
        }
    }
    return QJsonValue(content);
}

}  // namespace

RequestBody encodeRequestBody(const LlmRequest& request) {
    RequestBody body;
    QJsonArray messages;
    for (const ChatMessage& message : request.messages) {
        const std::optional<QJsonValue> content = encodeContent(message.blocks, body.error);
        // The reference passed above has already put the parser's message into body.error, and
        // bytes is still unset, so the body can be returned as it is.
        if (!content) return body;
        messages.append(QJsonObject{{"role", roleText(message.role)}, {"content", *content}});
    }
    QJsonObject object{{"model", request.model},
                       {"max_tokens", request.maxTokens},
                       {"stream", true},
                       {"messages", messages}};
    // A system prompt that is set but empty is left out, just like one that is not set.
    if (request.system && !request.system->isEmpty()) object.insert("system", *request.system);
    if (!request.tools.isEmpty()) {
        QJsonArray tools;
        for (const ToolDefinition& tool : request.tools) {
            const std::optional<QJsonValue> schema = parseEmbedded(tool.inputSchemaJson, body.error);
            if (!schema) return body;
            tools.append(QJsonObject{{"name", tool.name}, {"description", tool.description}, {"input_schema", *schema}});
        }
        object.insert("tools", tools);
    }
    // Bytes are set here and nowhere else, so a body that has them is complete.
    body.bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return body;
}

}  // namespace ombrel
