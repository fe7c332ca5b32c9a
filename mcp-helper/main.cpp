// ParvaneMCP: serves the user's vaults to MCP hosts over standard input and output.
#include <csignal>
#include <string>
#include <vector>

#include "core/sys/DiagnosticLog.h"
#include "mcp-helper/HelperStartup.h"

int main(int argc, char** argv) {
    // A host that closes our output must not kill us in the middle of a write; the failed write ends serving.
    std::signal(SIGPIPE, SIG_IGN);
    ombrel::DiagnosticLog::useLogFileName(ombrel::DiagnosticLog::kHelperLogFileName);
    return ombrel::mcp::runHelper(std::vector<std::string>(argv, argv + argc));
}
