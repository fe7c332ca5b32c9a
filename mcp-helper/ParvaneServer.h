// ParvaneMCP's MCP service: identity, capabilities, the request handlers, served over stdin and stdout.
#pragma once

#include "mcp-helper/McpServer.h"
#include "mcp-helper/OpenVaults.h"
#include "mcp-helper/ToolCatalogue.h"

namespace ombrel::mcp {

// A request line longer than this is discarded and answered with an error.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

// The server with every handler registered; `vaults` and `tools` must outlive it.
McpServer makeParvaneServer(const OpenVaults& vaults, const ToolCatalogue& tools);

// Serves `vaults` until end of input, then finishes the requests already read and returns 0. Returns 1 after
// writing one line to standard error when the transport cannot start or fails. As it starts reading requests
// it warms what search_notes loads (SearchWarmUp) beside them; when serving ends while that is still under way,
// the process ends at once with the same status instead of returning.
int runServer(const OpenVaults& vaults, int inputFd = 0, int outputFd = 1);

}  // namespace ombrel::mcp
