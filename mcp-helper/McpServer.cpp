/*
 * Turns one received line into at most one line to answer. handleLine parses it and gives a single
 * message, or each element of a batch in turn, to handleElement, which answers rejected messages
 * itself and passes requests to dispatch. Failures become error responses on the way back up. The
 * answering methods are const and take no lock, so the handlers must all be registered before the
 * first line is handled.
 */
#include "mcp-helper/McpServer.h"

namespace ombrel::mcp {

McpServer::McpServer(std::string name, std::string version, Json capabilities) {
    initializeResult_ = {{"protocolVersion", kProtocolVersions[0]},
                         {"capabilities", std::move(capabilities)},
                         {"serverInfo", {{"name", std::move(name)}, {"version", std::move(version)}}}};
}

void McpServer::setHandler(std::string method, Handler handler) { handlers_[std::move(method)] = std::move(handler); }

std::string McpServer::negotiatedVersion(const Json& params) {
    auto requested = params.find("protocolVersion");
    if (requested != params.end() && requested->is_string()) {
        // For example, "2025-03-26" is returned as asked, while "2023-01-01", a number or no
        // version at all gives "2025-11-25".
        for (const char* supported : kProtocolVersions)
            if (*requested == supported) return supported;
    }
    return kProtocolVersions[0];
}

JsonText McpServer::dispatch(const std::string& method, const Json& params) const {
    if (method == "initialize") {
        if (beforeInitialize_) beforeInitialize_();
        // A copy, because the version differs per client and the stored result is shared.
        Json result = initializeResult_;
        result["protocolVersion"] = negotiatedVersion(params);
        return toResult(result);
    }
    if (method == "ping") return {"{}"};
    auto handler = handlers_.find(method);
    // A handler registered as "initialize" or "ping" is never reached: both are answered above.
    if (handler == handlers_.end()) throw RpcError(kMethodNotFound, "Unknown method: " + method);
    return handler->second(params);
}

std::optional<std::string> McpServer::handleElement(Json&& element) const {
    Message message = classifyMessage(std::move(element));
    if (std::holds_alternative<Ignored>(message)) return std::nullopt;
    if (auto* rejected = std::get_if<Rejected>(&message)) return errorResponse(rejected->id, rejected->error);
    auto& request = std::get<Request>(message);
    // Notifications stop before dispatch, so no handler runs for them.
    if (request.isNotification) return std::nullopt;
    // Exceptions are caught per element, so one failing request does not cost a batch its other
    // answers.
    try {
        return resultResponse(request.id, dispatch(request.method, request.params));
    } catch (const RpcError& e) {
        return errorResponse(request.id, e);
    } catch (const std::exception& e) {
        return errorResponse(request.id, RpcError::internalError(e.what()));
    } catch (...) {
        return errorResponse(request.id, RpcError::internalError("Unknown failure"));
    }
}

std::optional<std::string> McpServer::handleLine(std::string_view line) const noexcept {
    try {
        ParsedLine read = parseLine(line);
        if (!read.value) return errorResponse(read.errorId, *read.error);
        Json& parsed = *read.value;
        if (!parsed.is_array()) return handleElement(std::move(parsed));
        if (parsed.empty()) return errorResponse(nullptr, RpcError(kInvalidRequest, "Empty batch"));
        std::string batch;
        for (Json& element : parsed) {
            auto response = handleElement(std::move(element));
            if (!response) continue;
            // The first answer writes the opening bracket, so a batch of notifications leaves the
            // text empty and sends nothing instead of "[]".
            batch += batch.empty() ? '[' : ',';
            batch += *response;
        }
        if (batch.empty()) return std::nullopt;
        return batch + ']';
    } catch (...) {
        // Only allocation failures get here; the client still gets an answer it can match.
        try {
            return errorResponse(nullptr, RpcError::internalError("Out of memory"));
        } catch (...) {
            // Building the answer above allocates too and may throw again, which must not leave a
            // noexcept function.
            return std::nullopt;
        }
    }
}

}  // namespace ombrel::mcp
