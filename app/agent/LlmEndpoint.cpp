#include "app/agent/LlmEndpoint.h"

namespace ombrel {

LlmEndpoint LlmEndpoint::production() { return LlmEndpoint(QUrl(QStringLiteral("https://api.anthropic.com/"))); }

LlmEndpoint::LlmEndpoint(QUrl base, std::chrono::milliseconds idleTimeout)
    : base_(std::move(base)), idleTimeout_(idleTimeout) {}

QUrl LlmEndpoint::messagesUrl() const {
    return QUrl::fromEncoded(base_.toEncoded() + "v1/messages", QUrl::StrictMode);
}

QNetworkRequest LlmEndpoint::messagesRequest(const QString& apiKey, const QString& apiVersion) const {
    QNetworkRequest http(messagesUrl());
    http.setRawHeader("x-api-key", apiKey.toLatin1());
    http.setRawHeader("anthropic-version", apiVersion.toUtf8());
    http.setRawHeader("content-type", "application/json");
    // A followed redirect would re-send the key to wherever the answer points.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The HTTP/1.1 path is the one the tests exercise.
    http.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt's transfer time-out restarts with every byte: an idle limit, not a limit on the whole reply.
    http.setTransferTimeout(static_cast<int>(idleTimeout_.count()));
    return http;
}

}  // namespace ombrel
