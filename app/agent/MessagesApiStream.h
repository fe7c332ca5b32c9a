// The stream behind AnthropicClient: it owns the network reply, judges the response head as soon as it
// arrives (a refused head is aborted unread), feeds the body to the event parser as bytes arrive and maps every
// way the reply can end onto one `finished`.
//
// A body cut mid-way ends as Transport("Connection closed") when Qt reports the cut. Qt 6.4 does not always:
// a close it notices only after every byte was read can pass for the end of a chunked body, and such a reply
// then finishes normally without MessageStop, like one the server closed early: cut off (LlmStreamEnd::cutOff).
#pragma once

#include "app/agent/LlmStream.h"
#include "app/agent/SseParser.h"

#include <QNetworkReply>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkRequest;

namespace ombrel {

class MessagesApiStream final : public LlmStream {
    Q_OBJECT
public:
    static constexpr const char* kTimedOutText = "The request timed out.";
    static constexpr const char* kNotHttpText = "Not an HTTP response";

    // Posts `body` at once.
    MessagesApiStream(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& body);
    // Sends nothing and ends with `error` once the event loop runs, after the caller has connected.
    explicit MessagesApiStream(LlmError error);
    ~MessagesApiStream() override;

    void cancel() override;

    // The delay of a 429's "retry-after" value: digits with an optional fraction and exponent, nothing else
    // (no sign, no white space, no date), and finite.
    static std::optional<double> parseRetryAfter(const QByteArray& value);

private:
    // Each returns false once the stream has ended or was deleted.
    bool checkHead();
    bool drainParser();
    void readBody();
    void handleFinished();
    void end(const LlmStreamEnd& end);
    // Disconnects before aborting: abort() emits `finished` before it returns.
    void releaseReply();

    QPointer<QNetworkReply> reply_;
    SseParser parser_;
    bool headAccepted_ = false;
    bool headRefused_ = false;
};

}  // namespace ombrel
