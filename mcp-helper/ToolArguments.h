// The arguments of one tools/call as the tools read them: the shared tool input of core/tools, under the name
// ParvaneMCP's tools use. A key counts only when its value has the JSON kind the tool's schema names.
#pragma once

#include <string>
#include <string_view>

#include "core/tools/ToolInput.h"

namespace ombrel::mcp {

using ToolArguments = tools::ToolInput;

// The error reply for a required text argument that is not usable: `missing` when it is absent, null or empty,
// and a reply naming the kind it must have when a value of another kind was given.
inline std::string textArgumentError(const ToolArguments& arguments, std::string_view key, std::string missing) {
    if (arguments.given(key) && !arguments.text(key)) return "Error: '" + std::string(key) + "' must be a string";
    return missing;
}

}  // namespace ombrel::mcp
