// Where streamed requests go and how long a silent connection may last. The product always talks to the
// compile-time address; only tests build an endpoint of their own (a loopback server).
#pragma once

#include <QNetworkRequest>
#include <QUrl>

#include <chrono>

namespace ombrel {

class LlmEndpoint {
public:
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{60'000};
    static constexpr const char* kApiVersion = "2023-06-01";

    // https://api.anthropic.com/
    static LlmEndpoint production();
    // `base` should end in "/"; "v1/messages" is appended to its text.
    explicit LlmEndpoint(QUrl base, std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);

    const QUrl& base() const { return base_; }
    // The request goes silent this long (no byte in either direction) before it ends as timed out.
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }
    // The base text with "v1/messages" appended as text: resolving would drop a last path segment.
    QUrl messagesUrl() const;
    // A POST of JSON to the messages URL carrying `apiKey`, which the caller has checked is plausible (it becomes a
    // header line). Redirects are not followed, so the key goes nowhere else; HTTP/1.1 only; the idle limit above.
    QNetworkRequest messagesRequest(const QString& apiKey,
                                    const QString& apiVersion = QString::fromLatin1(kApiVersion)) const;

private:
    QUrl base_;
    std::chrono::milliseconds idleTimeout_;
};

}  // namespace ombrel
