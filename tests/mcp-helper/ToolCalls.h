// Calling ParvaneMCP's tools over pipes, checking the reply shape every tool shares.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/mcp-helper/HelperProcess.h"

namespace ombrel::test {

struct ToolReply {
    std::string text;
    std::optional<bool> isError;
};

inline Json toolCallMessage(const Json& id, const std::string& name, const std::optional<Json>& arguments) {
    Json params = {{"name", name}};
    if (arguments) params["arguments"] = *arguments;
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}};
}

// The reply inside a tools/call response: one text item, "isError" a boolean when present, nothing else.
inline ToolReply toolReplyOf(const Json& response) {
    const Json& result = response.at("result");
    EXPECT_EQ(result.at("content").size(), 1u) << result;
    EXPECT_EQ(result.at("content")[0].at("type"), "text") << result;
    EXPECT_EQ(result.size(), result.contains("isError") ? 2u : 1u) << result;
    ToolReply reply{result.at("content")[0].at("text").get<std::string>(), std::nullopt};
    if (result.contains("isError")) reply.isError = result["isError"].get<bool>();
    return reply;
}

inline ToolReply callTool(HelperProcess& p, const std::string& name, const std::optional<Json>& arguments) {
    return toolReplyOf(p.request(toolCallMessage(7, name, arguments)));
}

// Characters of a UTF-8 text: bytes that do not continue a sequence.
inline std::size_t scalarCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace ombrel::test
