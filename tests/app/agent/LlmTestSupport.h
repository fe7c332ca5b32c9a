// Readable forms of the LLM values for test expectations and failure messages, and a recorder of one stream.
#pragma once

#include "app/agent/LlmStream.h"
#include "app/agent/LlmTypes.h"

#include <QTest>

#include <ostream>
#include <string>

namespace ombrel {

inline std::string describe(const LlmError& error) {
    struct Text {
        std::string operator()(const LlmError::RateLimited& e) const {
            return e.retryAfter ? "RateLimited(" + std::to_string(*e.retryAfter) + ")" : "RateLimited(none)";
        }
        std::string operator()(const LlmError::ProviderUnavailable& e) const {
            return "ProviderUnavailable(" + std::to_string(e.status) + ")";
        }
        std::string operator()(const LlmError::Transport& e) const { return "Transport(" + e.text.toStdString() + ")"; }
        std::string operator()(const LlmError::Decoding& e) const { return "Decoding(" + e.text.toStdString() + ")"; }
        std::string operator()(const LlmError::ApiError& e) const {
            return "ApiError(" + e.type.toStdString() + ", " + e.message.toStdString() + ")";
        }
        std::string operator()(const LlmError::Unauthorized&) const { return "Unauthorized"; }
    };
    return std::visit(Text{}, error.value);
}

inline std::string describe(const LlmChunk& chunk) {
    if (const auto* text = std::get_if<LlmChunk::TextDelta>(&chunk.value)) return "text:" + text->text.toStdString();
    if (const auto* use = std::get_if<LlmChunk::ToolUse>(&chunk.value))
        return "tool:" + use->id.toStdString() + "," + use->name.toStdString() + "," + use->inputJson.toStdString();
    return "stop:" + std::get<LlmChunk::MessageStop>(chunk.value).reason.toStdString();
}

inline std::string describe(const LlmStreamEnd& end) {
    if (end.cancelled) return "cancelled";
    if (end.error) return describe(*end.error);
    return end.cutOff ? "cut off" : "normal";
}

// For GoogleTest's messages.
inline void PrintTo(const LlmError& error, std::ostream* out) { *out << describe(error); }
inline void PrintTo(const LlmStreamEnd& end, std::ostream* out) { *out << describe(end); }

// Records what one stream delivers, from the moment it is attached.
struct StreamRecord {
    std::vector<std::string> chunks;
    std::optional<LlmStreamEnd> end;
    int finishedCount = 0;

    void attach(LlmStream* stream) {
        QObject::connect(stream, &LlmStream::chunk, stream, [this](const LlmChunk& c) { chunks.push_back(describe(c)); });
        QObject::connect(stream, &LlmStream::finished, stream, [this](const LlmStreamEnd& e) {
            ++finishedCount;
            end = e;
        });
    }
    bool waitForEnd(int timeoutMs = 10000) {
        return QTest::qWaitFor([this] { return end.has_value(); }, timeoutMs);
    }
};

}  // namespace ombrel
