// The reply of every tool: exactly one text item, with "isError" true on failures (a tool name that matches no
// tool among them) and absent otherwise.
#pragma once

#include <string>

#include "mcp-helper/JsonRpc.h"

namespace ombrel::mcp {

inline Json toolReply(const std::string& text, bool isError = false) {
    Json result = {{"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    if (isError) result["isError"] = true;
    return result;
}

inline Json toolError(const std::string& text) {
    return toolReply(text, true);
}

}  // namespace ombrel::mcp
