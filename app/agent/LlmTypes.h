// The values every streamed exchange with the LLM messages API is made of: a conversation of messages made of
// content blocks, the tools offered to the model, the chunks of a streamed reply and the ways an exchange fails.
// Plain immutable values; they may cross threads freely.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

namespace ombrel {

enum class Role { User, Assistant };

// "user" or "assistant": what the request body carries as a message's role.
QString roleText(Role role);
// None for anything but those two texts ("system" included).
std::optional<Role> roleFromString(const QString& text);

// One block of a message's content. Equality is by case and payload; `inputJson` compares byte for byte, so
// two inputs differing only in key order are different blocks.
struct ContentBlock {
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    // A tool call made by the model: its id as the API gave it, the tool's name, the input as JSON bytes.
    struct ToolUse {
        QString id;
        QString name;
        QByteArray inputJson;
        bool operator==(const ToolUse&) const = default;
    };
    // The answer to one tool call, sent back in a user message.
    struct ToolResult {
        QString toolUseId;
        QString content;
        bool isError = false;
        bool operator==(const ToolResult&) const = default;
    };

    ContentBlock(Text block) : value(std::move(block)) {}
    ContentBlock(ToolUse block) : value(std::move(block)) {}
    ContentBlock(ToolResult block) : value(std::move(block)) {}

    std::variant<Text, ToolUse, ToolResult> value;
    bool operator==(const ContentBlock&) const = default;
};

// A user message holds text or tool results; an assistant message text and tool uses in the model's order.
struct ChatMessage {
    Role role = Role::User;
    QList<ContentBlock> blocks;
    bool operator==(const ChatMessage&) const = default;
};

// One tool offered to the model; the schema is the UTF-8 bytes of a JSON object. No equality on purpose.
struct ToolDefinition {
    QString name;
    QString description;
    QByteArray inputSchemaJson;
};

// One event of a streamed reply. No equality on purpose.
struct LlmChunk {
    // A piece of reply text; pieces join without separator.
    struct TextDelta {
        QString text;
    };
    // A complete tool call, produced when its block ends; a call without input carries "{}".
    struct ToolUse {
        QString id;
        QString name;
        QByteArray inputJson;
    };
    // The reply is complete: "tool_use" when the model waits for tool results, "end_turn" when none was given.
    struct MessageStop {
        QString reason;
    };

    LlmChunk() = default;
    LlmChunk(TextDelta chunk) : value(std::move(chunk)) {}
    LlmChunk(ToolUse chunk) : value(std::move(chunk)) {}
    LlmChunk(MessageStop chunk) : value(std::move(chunk)) {}

    std::variant<TextDelta, ToolUse, MessageStop> value;
};

// How one exchange failed. Equal when the same case with equal payloads; two absent delays are equal.
struct LlmError {
    // HTTP 429, with the delay the API asked for when it gave a usable one.
    struct RateLimited {
        std::optional<double> retryAfter;
        bool operator==(const RateLimited&) const = default;
    };
    // Any other status outside 200-299 except 401 and 403 (redirects included).
    struct ProviderUnavailable {
        qint64 status = 0;
        bool operator==(const ProviderUnavailable&) const = default;
    };
    // Below the API: no HTTP response, a network failure, or a request body that failed to build.
    struct Transport {
        QString text;
        bool operator==(const Transport&) const = default;
    };
    // A reply that could not be understood; the streaming client never produces it.
    struct Decoding {
        QString text;
        bool operator==(const Decoding&) const = default;
    };
    // An error the API reported inside the event stream.
    struct ApiError {
        QString type;
        QString message;
        bool operator==(const ApiError&) const = default;
    };
    // HTTP 401 or 403: the key was refused.
    struct Unauthorized {
        bool operator==(const Unauthorized&) const = default;
    };

    LlmError() = default;
    LlmError(RateLimited error) : value(std::move(error)) {}
    LlmError(ProviderUnavailable error) : value(std::move(error)) {}
    LlmError(Transport error) : value(std::move(error)) {}
    LlmError(Decoding error) : value(std::move(error)) {}
    LlmError(ApiError error) : value(std::move(error)) {}
    LlmError(Unauthorized error) : value(std::move(error)) {}

    std::variant<RateLimited, ProviderUnavailable, Transport, Decoding, ApiError, Unauthorized> value;
    bool operator==(const LlmError&) const = default;
};

// How a stream ended: normally (neither set), with an error, or cancelled by its consumer. A normal end before the
// reply's own end (no MessageStop came: the server closed the connection early) is cut off.
struct LlmStreamEnd {
    std::optional<LlmError> error;
    bool cancelled = false;
    bool cutOff = false;
    bool isNormal() const { return !error && !cancelled; }
    bool operator==(const LlmStreamEnd&) const = default;
};

// Everything one streamed request carries.
struct LlmRequest {
    QString model;
    std::optional<QString> system;  // absent or empty: none is sent
    QList<ChatMessage> messages;    // oldest first
    QList<ToolDefinition> tools;
    qint64 maxTokens = 0;
};

}  // namespace ombrel

Q_DECLARE_METATYPE(ombrel::LlmChunk)
Q_DECLARE_METATYPE(ombrel::LlmStreamEnd)
