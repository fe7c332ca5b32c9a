// The arguments of one tools/call as the tools read them: a key counts only when its value has the JSON kind
// the tool's schema names. Nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp-helper/JsonRpc.h"

namespace ombrel::mcp {

class ToolArguments {
  public:
    // Anything but an object reads as no arguments. `arguments` must outlive this object.
    explicit ToolArguments(const Json& arguments) : arguments_(arguments) {}

    // The value under `key` when it is a JSON string.
    std::optional<std::string> text(std::string_view key) const;
    // The same, only when it holds at least one character (it is not trimmed).
    std::optional<std::string> nonEmptyText(std::string_view key) const;
    // An integer as is, a fraction truncated toward zero; any other kind gives none. Values beyond the 64-bit
    // range saturate instead of wrapping (a NaN counts as the lowest), so a huge limit is still a huge limit.
    std::optional<std::int64_t> integer(std::string_view key) const;

  private:
    const Json* find(std::string_view key) const;

    const Json& arguments_;
};

}  // namespace ombrel::mcp
