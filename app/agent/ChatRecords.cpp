/*
 * Turns the conversation into a JSON array and reads it back. Encoding nests citations in messages
 * and messages in the list; decoding goes the same way down and checks the type of every field it
 * needs. A failure at any depth returns an empty optional that passes up through each level, so a
 * caller gets the whole conversation or none of it. The functions share no changing state, which
 * lets the history store call them from its helper threads.
 */
#include "app/agent/ChatRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace ombrel {
namespace {

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// QUuid::fromString alone also takes braces and reads a malformed text as the nil id.
std::optional<QUuid> uuidFrom(const QJsonValue& value) {
    // Built once, at the first call; the language makes that initialisation thread-safe. The
    // groups of 8, 4, 4, 4 and 12 digits with four hyphens make the 36 characters.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<QString> textFrom(const QJsonValue& value) {
    // Keeps missing and empty apart: an absent key is undefined and fails here, while "" passes as
    // an empty text. toString() alone would give an empty text for both.
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

QJsonObject encodeCitation(const Citation& citation) {
    return {{"id", uuidText(citation.id)}, {"path", citation.path}, {"snippet", citation.snippet}};
}

std::optional<Citation> decodeCitation(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = uuidFrom(object.value("id"));
    const auto path = textFrom(object.value("path"));
    const auto snippet = textFrom(object.value("snippet"));
    if (!id || !path || !snippet) return std::nullopt;
    return Citation{*id, *path, *snippet};
}

QJsonObject encodeMessage(const ChatPanelMessage& message) {
    QJsonArray citations;
    for (const Citation& citation : message.citations) citations.append(encodeCitation(citation));
    // The keys must stay the same as those decodeMessage() looks up, or histories already stored
    // no longer load.
    return {{"id", uuidText(message.id)},
            {"role", roleText(message.role)},
            {"content", message.content},
            {"createdAt", message.createdAt},
            {"citations", citations}};
}

std::optional<ChatPanelMessage> decodeMessage(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = uuidFrom(object.value("id"));
    const auto roleName = textFrom(object.value("role"));
    const auto role = roleName ? roleFromString(*roleName) : std::nullopt;
    const auto content = textFrom(object.value("content"));
    const QJsonValue createdAt = object.value("createdAt");
    const QJsonValue citationValues = object.value("citations");
    if (!id || !role || !content || !createdAt.isDouble() || !citationValues.isArray()) return std::nullopt;

    ChatPanelMessage message{*id, *role, *content, createdAt.toDouble(), {}};
    for (const QJsonValue& entry : citationValues.toArray()) {
        auto citation = decodeCitation(entry);
        // One unreadable citation rejects its message, and with it the whole history.
        if (!citation) return std::nullopt;
        message.citations.append(std::move(*citation));
    }
    return message;
}

}  // namespace

QByteArray encodeChatHistory(const QList<ChatPanelMessage>& messages) {
    QJsonArray list;
    for (const ChatPanelMessage& message : messages) list.append(encodeMessage(message));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<ChatPanelMessage>> decodeChatHistory(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error and gives none, whereas "[]" gives a list with no messages.
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<ChatPanelMessage> messages;
    for (const QJsonValue& entry : document.array()) {
        auto message = decodeMessage(entry);
        // With three entries and a bad second one the result is none, not the first message alone.
        if (!message) return std::nullopt;
        messages.append(std::move(*message));
    }
    return messages;
}

}  // namespace ombrel
