#include "mcp-helper/JsonRpc.h"

#include "core/sys/Unicode.h"

namespace ombrel::mcp {

namespace {

const char* kindOf(int code) {
    switch (code) {
        case kParseError: return "Parse error";
        case kInvalidRequest: return "Invalid Request";
        case kMethodNotFound: return "Method not found";
        case kInvalidParams: return "Invalid params";
        case kInternalError: return "Internal error";
        default: return "Server error";
    }
}

void appendEscaped(std::string& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char ch : utf8) {
        auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
}

bool isValidId(const Json& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

RpcError::RpcError(int code, std::string detail)
    : code_(code), detail_(std::move(detail)), message_(std::string(kindOf(code)) + ": " + detail_) {}

std::string toJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

JsonText toResult(const Json& value) { return {toJsonText(value)}; }

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    if (sys::isValidUtf8(text)) appendEscaped(out, text);
    else appendEscaped(out, sys::toValidUtf8(text));
    out.push_back('"');
}

Message classifyMessage(const Json& element) {
    if (!element.is_object()) return Rejected{nullptr, {kInvalidRequest, "Expected a JSON-RPC 2.0 message object"}};
    auto id = element.find("id");
    bool hasId = id != element.end();
    if (hasId && !isValidId(*id))
        return Rejected{nullptr, {kInvalidRequest, "The id must be a string or an integer"}};
    Json replyId = hasId ? *id : Json(nullptr);

    auto method = element.find("method");
    if (method == element.end()) {
        if (element.contains("result") || element.contains("error")) return Ignored{};
        return Rejected{replyId, {kInvalidRequest, "The message has no method"}};
    }
    auto version = element.find("jsonrpc");
    if (version == element.end() || *version != "2.0")
        return Rejected{replyId, {kInvalidRequest, "The jsonrpc member must be \"2.0\""}};
    if (!method->is_string()) return Rejected{replyId, {kInvalidRequest, "The method must be a string"}};

    Request request{replyId, !hasId, method->get<std::string>(), Json::object()};
    if (request.isNotification) return request;  // never answered, and none of ours reads params
    if (auto params = element.find("params"); params != element.end()) {
        if (params->is_array()) return Rejected{replyId, {kInvalidParams, "The params must be an object"}};
        if (!params->is_object()) return Rejected{replyId, {kInvalidRequest, "The params must be an object"}};
        request.params = *params;
    }
    return request;
}

std::string resultResponse(const Json& id, JsonText result) {
    // Built around the result's own buffer: a large answer is never copied.
    std::string& out = result.text;
    out.insert(0, "{\"jsonrpc\":\"2.0\",\"id\":" + toJsonText(id) + ",\"result\":");
    out += '}';
    return std::move(out);
}

std::string errorResponse(const Json& id, const RpcError& error) {
    Json response = {{"jsonrpc", "2.0"},
                     {"id", id},
                     {"error", {{"code", error.code()}, {"message", error.message()}, {"data", {{"detail", error.detail()}}}}}};
    return toJsonText(response);
}

}  // namespace ombrel::mcp
