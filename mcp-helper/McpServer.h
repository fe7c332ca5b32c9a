// The MCP server: identity, the initialize handshake with version negotiation, ping, and a table of request
// handlers. It turns one received line into the line to answer; transport and threads are elsewhere.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mcp-helper/JsonRpc.h"

namespace ombrel::mcp {

class McpServer {
public:
    // Receives the request's params (always an object) and returns the result, or throws RpcError. Any other
    // exception is answered as an internal error.
    using Handler = std::function<JsonText(const Json& params)>;

    // The protocol versions we speak, newest first; a client asking for another one gets the newest.
    static constexpr const char* kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

    McpServer(std::string name, std::string version, Json capabilities);

    // Registers the handler of one request method. Call before serving starts.
    void setHandler(std::string method, Handler handler);
    // Runs before each answer to initialize is made: what the server's start-up lets the handshake wait for (a
    // moment at most). Call before serving starts.
    void setBeforeInitialize(std::function<void()> wait) { beforeInitialize_ = std::move(wait); }

    // The answer to one received line (a message or a batch), without its line feed; none when nothing is to
    // be sent (notifications, responses). Never throws.
    std::optional<std::string> handleLine(std::string_view line) const noexcept;

    static std::string negotiatedVersion(const Json& initializeParams);

private:
    std::optional<std::string> handleElement(Json&& element) const;
    JsonText dispatch(const std::string& method, const Json& params) const;

    Json initializeResult_;
    std::function<void()> beforeInitialize_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace ombrel::mcp
