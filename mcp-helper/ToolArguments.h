// The arguments of one tools/call as the tools read them: the shared tool input of core/tools, under the name
// ParvaneMCP's tools use. A key counts only when its value has the JSON kind the tool's schema names.
#pragma once

#include "core/tools/ToolInput.h"

namespace ombrel::mcp {

using ToolArguments = tools::ToolInput;

}  // namespace ombrel::mcp
