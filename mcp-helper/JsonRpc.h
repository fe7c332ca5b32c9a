// JSON-RPC 2.0 messages: reading requests and notifications, writing results and error objects.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace ombrel::mcp {

using Json = nlohmann::ordered_json;

enum ErrorCode : int {
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    // MCP's own: resources/read of a URI that names no readable resource of this server.
    kResourceNotFound = -32002,
};

// A protocol error. It is answered as {"code": code, "message": "<kind>: <detail>", "data": {"detail": detail}}.
class RpcError : public std::exception {
public:
    RpcError(int code, std::string detail);
    static RpcError invalidParams(std::string detail) { return {kInvalidParams, std::move(detail)}; }
    static RpcError internalError(std::string detail) { return {kInternalError, std::move(detail)}; }
    static RpcError resourceNotFound(std::string detail) { return {kResourceNotFound, std::move(detail)}; }

    int code() const noexcept { return code_; }
    const std::string& detail() const noexcept { return detail_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string detail_;
    std::string message_;
};

// A result already written as JSON text, so large answers are built once, straight into their buffer.
struct JsonText {
    std::string text;
};

// JSON text of a value. Text that is not UTF-8 (Linux file names, database rows) is written with U+FFFD in
// place of the bad bytes instead of failing.
std::string toJsonText(const Json& value);
JsonText toResult(const Json& value);

// Appends `text` as a JSON string literal, with the same replacement of bytes that are not UTF-8.
void appendJsonString(std::string& out, std::string_view text);

// One element of a received message, sorted out.
struct Request {
    Json id;  // null for a notification
    bool isNotification = false;
    std::string method;
    Json params;  // an object; empty when the message had none
};
struct Ignored {};  // a response from the peer: nothing to do
struct Rejected {
    Json id;  // the request's id when it could be read, else null
    RpcError error;
};
using Message = std::variant<Request, Ignored, Rejected>;

// Takes the params out of `element` (moved, never copied).
Message classifyMessage(Json&& element);

// Messages may nest arrays and objects this deep and no deeper: a line nested deeper is refused while it is
// read, before a tree is built that recursive code (copying, writing) would walk.
inline constexpr int kMaxNesting = 128;

// One received line: the parsed value, or the error to answer with the id to answer it under (the request's
// id when it could be read from the line, else null).
struct ParsedLine {
    std::optional<Json> value;
    Json errorId;
    std::optional<RpcError> error;
};
ParsedLine parseLine(std::string_view line);

// Whole response objects, as single-line JSON text without a line feed.
std::string resultResponse(const Json& id, JsonText result);
std::string errorResponse(const Json& id, const RpcError& error);

}  // namespace ombrel::mcp
