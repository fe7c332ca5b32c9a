/*
 * Turns a chat request into a stream over HTTP, or into a stream that only reports why nothing
 * could be sent.
 */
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
    // Failures found before sending come back as a stream too, so callers handle errors in one
    // place and need no null test.
    if (!KeyValidator::isPlausibleApiKey(apiKey_)) return new MessagesApiStream(LlmError::Unauthorized{});
    const RequestBody body = encodeRequestBody(request);
    // No bytes means the request could not be encoded.
    if (!body.bytes) return new MessagesApiStream(LlmError::Transport{body.error});

    QNetworkRequest http = endpoint_.messagesRequest(apiKey_, anthropicVersion_);
    http.setRawHeader("accept", "text/event-stream");
    return new MessagesApiStream(*manager_, http, *body.bytes);
}

}  // namespace ombrel
