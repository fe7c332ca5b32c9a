// Scripted replies of the fake messages-API server: event streams written piece by piece (with delays, CRLF line
// ends, lines split across writes, raw and malformed lines, scripted endings) and status replies with the API's
// error bodies.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace ombrel::test {

// One write to the socket, after a pause.
struct ScriptedWrite {
    QByteArray bytes;
    int delayMs = 0;
};

struct FakeReply {
    enum class Ending {
        Complete,        // the chunked body's terminator, then the server closes
        Stall,           // nothing more: the connection stays open and silent until the client closes it
        Cut,             // the server closes inside a chunk
        CloseDelimited,  // no chunked framing: the body ends when the server closes
    };

    int statusCode = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool isStream = false;
    QByteArray body;             // a status reply, sent whole
    QList<ScriptedWrite> writes;  // an event stream, one chunk per write
    Ending ending = Ending::Complete;
    int delayMs = 0;              // a plain reply's pause before its head (the connection stays open and silent)

    // A status reply with the API's error body {"type":"error","error":{"type":..,"message":..}}; the type
    // and message are the API's own for that status unless given.
    static FakeReply status(int code, QByteArray errorType = {}, QString message = {});
    // 429 with "retry-after" set to exactly `retryAfter` (leading and trailing spaces kept), or without it.
    static FakeReply rateLimited(std::optional<QByteArray> retryAfter);
    // A redirect to `location`, which a client must not follow.
    static FakeReply redirect(const QUrl& location, int code = 307);
    // A plain (non-streamed) reply whose body is `body` as JSON, sent whole after `delayMs`.
    static FakeReply json(const QJsonObject& body, int code = 200, int delayMs = 0);
    // A plain message reply: one text block per text, in order {"content": [{"type": "text", "text": ...}]}.
    static FakeReply message(const QStringList& texts, int delayMs = 0);
};

// Builds an event stream. Each event goes out as "event: <type>\ndata: <json>\n\n" in one write.
class SseScript {
public:
    // The pause before each following event (a slow stream; pings under an idle time-out).
    SseScript& eventDelay(int ms);
    // A pause before the next write only.
    SseScript& pause(int ms);
    // CRLF line ends for the following events.
    SseScript& crlf(bool on = true);
    // The next event goes out in two writes, split after `byte` bytes (also inside a UTF-8 character).
    SseScript& splitNextAt(int byte);

    SseScript& event(const QByteArray& type, const QJsonObject& data);
    // `dataJson` is written as is (malformed JSON, a raw U+2028 inside a string).
    SseScript& eventJson(const QByteArray& type, const QByteArray& dataJson);
    // Bytes written as they are, no line end added ("data:{...}\n", ": comment\n", "\n").
    SseScript& raw(const QByteArray& bytes);

    SseScript& messageStart(const QString& model = QStringLiteral("claude-sonnet-4-6"));
    SseScript& ping();
    SseScript& textStart(int index);
    SseScript& textDelta(int index, const QString& text);
    SseScript& toolUseStart(int index, const QString& id, const QString& name);
    SseScript& inputDelta(int index, const QString& partialJson);
    SseScript& blockStop(int index);
    // A whole text block: start, one delta per piece, stop.
    SseScript& textBlock(int index, const QStringList& pieces);
    // A whole tool-use block: start, one input_json_delta per fragment (none is fine), stop.
    SseScript& toolUse(int index, const QString& id, const QString& name, const QStringList& fragments = {});
    // "message_delta" with a stop reason, or without one.
    SseScript& messageDelta(const std::optional<QString>& stopReason);
    SseScript& messageStop();
    SseScript& errorEvent(const QString& type, const std::optional<QString>& message);

    FakeReply reply(FakeReply::Ending ending = FakeReply::Ending::Complete) const;

    // A whole reply: message_start, one text block of `pieces`, the stop reason and message_stop.
    static FakeReply text(const QStringList& pieces, const QString& stopReason = QStringLiteral("end_turn"));
    // A tool input cut off by the token limit: the block never stops, then stop_reason "max_tokens".
    static FakeReply maxTokensCut();

private:
    void write(QByteArray bytes);

    QList<ScriptedWrite> writes_;
    int eventDelayMs_ = 0;
    int nextPauseMs_ = 0;
    bool crlf_ = false;
    std::optional<int> splitNextAt_;
};

// A script file of the command-line server: the key it expects and the replies per model, in order.
//
//   {"apiKey": "sk-...",                                   (optional: without it any non-empty key is accepted)
//    "agentTools": true,                                    (optional: agent requests must carry the golden catalogue)
//    "replies": {"claude-sonnet-4-6": [REPLY, ...], "claude-haiku-4-5-20251001": [REPLY, ...]}}
//
// REPLY is {"text": ["Hel", "lo"], "stop": "end_turn"}, a status reply {"status": 529} ({"status": 429,
// "retryAfter": "30"}, {"status": 307, "location": URL}, optional "errorType" and "message"), or an event stream
// {"events": [STEP, ...], "eventDelayMs": 0, "crlf": false, "ending": "complete" | "stall" | "cut" |
// "closeDelimited"} whose STEPs are {"messageStart": true}, {"ping": true}, {"text": [...], "index": 0},
// {"toolUse": {"index", "id", "name", "fragments": [...]}}, {"messageDelta": "tool_use" or null},
// {"messageStop": true}, {"error": {"type", "message"}}, {"raw": "bytes"}, {"event": TYPE, "data": {...}}, each
// with an optional "delayMs" before it.
struct ReplyScript {
    std::optional<QString> apiKey;
    bool checkAgentTools = false;
    QList<std::pair<QString, FakeReply>> replies;
};
// None with `error` set when the JSON does not describe a script.
std::optional<ReplyScript> parseReplyScript(const QByteArray& json, QString* error);

}  // namespace ombrel::test
