// The reply of every tool: exactly one text item, with "isError" true on failures, false only for a tool name
// that matches no tool, and absent otherwise.
#pragma once

#include <optional>
#include <string>

#include "mcp-helper/JsonRpc.h"

namespace ombrel::mcp {

inline Json toolReply(const std::string& text, std::optional<bool> isError = std::nullopt) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    if (isError) result["isError"] = *isError;
    return result;
}

inline Json toolError(const std::string& text) {
    return toolReply(text, true);
}

}  // namespace ombrel::mcp
