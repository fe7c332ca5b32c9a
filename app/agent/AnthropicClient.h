// The app's client of Anthropic's messages API: one streamed POST per call, read as server-sent events while it
// arrives. Immutable; serves any number of streams. No retries: every failure goes to the stream's consumer.
//
// The key travels only to the endpoint: redirects are never followed (a 3xx is a provider failure), TLS
// verification stays on, and neither headers nor bodies are logged. A key that fails the plausibility guard is
// never sent, so it cannot smuggle header lines into the request; such a stream ends as Unauthorized.
#pragma once

#include "app/agent/LlmClient.h"
#include "app/agent/LlmEndpoint.h"

#include <QPointer>
#include <QString>

class QNetworkAccessManager;

namespace ombrel {

class AnthropicClient final : public LlmClient {
public:
    // `manager` must outlive the client's streams.
    AnthropicClient(QString apiKey, LlmEndpoint endpoint, QNetworkAccessManager* manager,
                    QString anthropicVersion = QString::fromLatin1(LlmEndpoint::kApiVersion));

    LlmStream* stream(const LlmRequest& request) override;

    const QString& apiKey() const { return apiKey_; }
    const LlmEndpoint& endpoint() const { return endpoint_; }

private:
    const QString apiKey_;
    const LlmEndpoint endpoint_;
    QNetworkAccessManager* const manager_;
    const QString anthropicVersion_;
};

}  // namespace ombrel
