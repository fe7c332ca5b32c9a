// ParvaneMCP: serves the user's vaults to MCP hosts over standard input and output.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sys/DiagnosticLog.h"
#include "mcp-helper/HelperStartup.h"

int main(int argc, char** argv) {
    // A host that closes our output must not kill us in the middle of a write; the failed write ends serving.
    std::signal(SIGPIPE, SIG_IGN);
    // The encoder runs one text per thread, so OpenBLAS's own threads are never used; started, they spin for
    // a while when the library loads, taking the cores the first search's warm-up needs. Set while this is the
    // only thread, since the environment is not safe to change beside others; a value the user set stands.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
    ombrel::DiagnosticLog::useLogFileName(ombrel::DiagnosticLog::kHelperLogFileName);
    return ombrel::mcp::runHelper(std::vector<std::string>(argv, argv + argc));
}
