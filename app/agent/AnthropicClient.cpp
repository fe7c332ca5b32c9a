#include "app/agent/AnthropicClient.h"

#include "app/agent/KeyValidator.h"
#include "app/agent/MessagesApiStream.h"
#include "app/agent/RequestBody.h"

#include <QNetworkRequest>

namespace ombrel {

AnthropicClient::AnthropicClient(QString apiKey, LlmEndpoint endpoint, QNetworkAccessManager* manager,
                                 QString anthropicVersion)
    : apiKey_(std::move(apiKey)),
      endpoint_(std::move(endpoint)),
      manager_(manager),
      anthropicVersion_(std::move(anthropicVersion)) {}

LlmStream* AnthropicClient::stream(const LlmRequest& request) {
    if (!KeyValidator::isPlausibleApiKey(apiKey_)) return new MessagesApiStream(LlmError::Unauthorized{});
    const RequestBody body = encodeRequestBody(request);
    if (!body.bytes) return new MessagesApiStream(LlmError::Transport{body.error});

    QNetworkRequest http(endpoint_.messagesUrl());
    http.setRawHeader("x-api-key", apiKey_.toLatin1());
    http.setRawHeader("anthropic-version", anthropicVersion_.toUtf8());
    http.setRawHeader("content-type", "application/json");
    http.setRawHeader("accept", "text/event-stream");
    // A followed redirect would re-send the key to wherever the answer points.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The HTTP/1.1 path is the one the tests exercise.
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt's transfer time-out restarts with every byte: an idle limit, not a limit on the whole reply.
    http.setTransferTimeout(static_cast<int>(endpoint_.idleTimeout().count()));
    return new MessagesApiStream(*manager_, http, *body.bytes);
}

}  // namespace ombrel
