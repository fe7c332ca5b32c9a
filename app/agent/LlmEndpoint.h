// Where streamed requests go and how long a silent connection may last. The product always talks to the
// compile-time address; only tests build an endpoint of their own (a loopback server).
#pragma once

#include <QUrl>

#include <chrono>

namespace ombrel {

class LlmEndpoint {
public:
    static constexpr std::chrono::milliseconds kDefaultIdleTimeout{60'000};

    // https://api.anthropic.com/
    static LlmEndpoint production();
    // `base` should end in "/"; "v1/messages" is appended to its text.
    explicit LlmEndpoint(QUrl base, std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout);

    const QUrl& base() const { return base_; }
    // The request goes silent this long (no byte in either direction) before it ends as timed out.
    std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }
    // The base text with "v1/messages" appended as text: resolving would drop a last path segment.
    QUrl messagesUrl() const;

private:
    QUrl base_;
    std::chrono::milliseconds idleTimeout_;
};

}  // namespace ombrel
