#include "mcp-helper/ParvaneServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/sys/DiagnosticLog.h"
#include "mcp-helper/NoteResources.h"
#include "mcp-helper/SearchWarmUp.h"
#include "mcp-helper/StdioTransport.h"
#include "mcp-helper/WorkerPool.h"

namespace ombrel::mcp {

namespace {

constexpr std::size_t kWorkerThreads = 4;
// The longest the answer to initialize waits, from the start of serving, for the warm-up's loads: a host's first
// search, sent once the handshake is done, then finds the index warm, and the handshake is still answered within a
// tenth of a second of the process's start.
constexpr auto kLongestInitializeWait = std::chrono::milliseconds(80);

void printError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

JsonText callTool(const ToolCatalogue& tools, const Json& params) {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) throw RpcError::invalidParams("name must be a string");
    Json arguments = Json::object();
    if (auto given = params.find("arguments"); given != params.end() && !given->is_null()) {
        if (!given->is_object()) throw RpcError::invalidParams("arguments must be an object");
        arguments = *given;
    }
    return toResult(tools.call(name->get<std::string>(), arguments));
}

// Ends the process now with `status`, once the log's queued lines are written: what is still running has
// nothing to finish.
[[noreturn]] void endProcess(int status) {
    DiagnosticLog::waitForPendingWrites();
    std::fflush(nullptr);
    std::_Exit(status);
}

int serverStatus(StdioTransport::End end, const StdioTransport& transport) {
    switch (end) {
        case StdioTransport::End::EndOfInput: return 0;
        case StdioTransport::End::WriteFailed:
            printError("Error: Could not write to the MCP client: " + transport.failureReason());
            return 1;
        case StdioTransport::End::ReadFailed:
            printError("Error: Could not read from the MCP client: " + transport.failureReason());
            return 1;
    }
    return 1;
}

}  // namespace

McpServer makeParvaneServer(const OpenVaults& vaults, const ToolCatalogue& tools) {
    Json capabilities = {{"resources", {{"subscribe", false}, {"listChanged", false}}},
                         {"tools", {{"listChanged", false}}}};
    McpServer server("parvane", "1.0.0", std::move(capabilities));
    server.setHandler("resources/list", [&vaults](const Json& params) { return listResources(vaults, params); });
    server.setHandler("resources/read", [&vaults](const Json& params) { return readResource(vaults, params); });
    server.setHandler("tools/list", [&tools](const Json&) { return toResult(tools.list()); });
    server.setHandler("tools/call", [&tools](const Json& params) { return callTool(tools, params); });
    return server;
}

int runServer(const OpenVaults& vaults, int inputFd, int outputFd) {
    const auto serving = std::chrono::steady_clock::now();
    ToolCatalogue tools(vaults);
    McpServer server = makeParvaneServer(vaults, tools);
    std::optional<StdioTransport> transport;
    try {
        transport.emplace(inputFd, outputFd, kMaxMessageBytes);
    } catch (const std::exception& e) {
        printError(std::string("Error: Could not start MCP server: ") + e.what());
        return 1;
    }

    // A host starts us when a conversation starts; its first question should not wait for what a search loads
    // on first use, so that loads while the host is still starting the session, beside the requests.
    SearchWarmUp warmUp(vaults.size(), SearchWarmUp::stepsFor(vaults));
    server.setBeforeInitialize([&warmUp, serving] { warmUp.waitForLoads(serving + kLongestInitializeWait); });
    warmUp.start();
    StdioTransport::End end;
    {
        WorkerPool workers(kWorkerThreads);
        end = transport->run([&](LineFramer::Frame&& frame) {
            if (frame.oversized) {
                transport->writeLine(errorResponse(nullptr, RpcError(kInvalidRequest, "Message larger than 64 MiB")));
                return;
            }
            workers.submit([&server, &transport, line = std::move(frame.line)] {
                if (auto response = server.handleLine(line)) transport->writeLine(*response);
            });
        });
        // Requests read before the end of input are still answered.
        workers.waitIdle();
    }
    const int status = serverStatus(end, *transport);
    // A host that closed our input expects us gone: a warm-up still loading is not waited for.
    if (warmUp.busy()) endProcess(status);
    return status;
}

}  // namespace ombrel::mcp
