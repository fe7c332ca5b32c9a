#include "app/agent/LlmEndpoint.h"

namespace ombrel {

LlmEndpoint LlmEndpoint::production() { return LlmEndpoint(QUrl(QStringLiteral("https://api.anthropic.com/"))); }

LlmEndpoint::LlmEndpoint(QUrl base, std::chrono::milliseconds idleTimeout)
    : base_(std::move(base)), idleTimeout_(idleTimeout) {}

QUrl LlmEndpoint::messagesUrl() const {
    return QUrl::fromEncoded(base_.toEncoded() + "v1/messages", QUrl::StrictMode);
}

}  // namespace ombrel
