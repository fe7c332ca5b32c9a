/*
 * Builds what the fake server plays: plain replies with one body, or streams that SseScript
 * gathers as a list of timed writes. The script's builder methods return the script itself, so
 * calls chain; events and raw bytes all pass through write(), which uses up the pause and the
 * split set before it. parseReplyScript drives the same builders from a JSON script file and gives
 * up at the first reply it cannot read.
 */
#include "tests/support/FakeMessagesReplies.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ombrel::test {
namespace {

// Long enough for the two halves of a split line to reach the client as two reads.
constexpr int kSplitPauseMs = 40;

// Codes without a case of their own, such as 500 or 503, share the default "api_error" pair.
std::pair<QByteArray, QString> apiErrorFor(int code) {
    switch (code) {
    case 400: return {"invalid_request_error", "Invalid request"};
    case 401: return {"authentication_error", "invalid x-api-key"};
    case 403: return {"permission_error", "Your API key does not have permission to use the specified resource."};
    case 404: return {"not_found_error", "Not found"};
    case 413: return {"request_too_large", "Request exceeds the maximum allowed number of bytes."};
    case 429: return {"rate_limit_error", "Number of requests has exceeded your rate limit."};
    case 529: return {"overloaded_error", "Overloaded"};
    default: return {"api_error", "Internal server error"};
    }
}

QByteArray errorBody(const QByteArray& type, const QString& message) {
    return QJsonDocument(QJsonObject{{"type", "error"}, {"error", QJsonObject{{"type", QString::fromLatin1(type)}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

FakeReply FakeReply::status(int code, QByteArray errorType, QString message) {
    const auto [defaultType, defaultMessage] = apiErrorFor(code);
    FakeReply reply;
    reply.statusCode = code;
    reply.headers.append(std::pair<QByteArray, QByteArray>("content-type", "application/json"));
    // An empty argument counts as not given, and the two fall back separately: status(400, "x")
    // sends the type "x" with the message "Invalid request".
    reply.body = errorBody(errorType.isEmpty() ? defaultType : errorType, message.isEmpty() ? defaultMessage : message);
    return reply;
}

FakeReply FakeReply::rateLimited(std::optional<QByteArray> retryAfter) {
    FakeReply reply = status(429);
    // Only nullopt leaves the header out; a present but empty value still adds it.
    if (retryAfter) reply.headers.append(std::pair<QByteArray, QByteArray>("retry-after", *retryAfter));
    return reply;
}

// The body stays empty, so the client has nothing but the status and the "location" header to go
// by.
FakeReply FakeReply::redirect(const QUrl& location, int code) {
    FakeReply reply;
    reply.statusCode = code;
    reply.headers.append(std::pair<QByteArray, QByteArray>("location", location.toEncoded()));
    return reply;
}

FakeReply FakeReply::json(const QJsonObject& body, int code, int delayMs) {
    FakeReply reply;
    reply.statusCode = code;
    reply.headers.append(std::pair<QByteArray, QByteArray>("content-type", "application/json"));
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    reply.delayMs = delayMs;
    return reply;
}

// An empty list still gives a valid message, with an empty "content" array.
FakeReply FakeReply::message(const QStringList& texts, int delayMs) {
    QJsonArray content;
    for (const QString& text : texts) content.append(QJsonObject{{"type", "text"}, {"text", text}});
    return json(QJsonObject{{"id", "msg_fake"}, {"type", "message"}, {"role", "assistant"}, {"content", content},
                            {"stop_reason", "end_turn"}},
                200, delayMs);
}

// Takes the pending pause and split for this write alone. After pause(100) and splitNextAt(5), a
// 12-byte write is stored as 5 bytes after 100 ms and 7 bytes after another 40 ms.
void SseScript::write(QByteArray bytes) {
    int delay = nextPauseMs_;
    nextPauseMs_ = 0;
    // A split at 0, or at or past the end, would leave one half empty, and an empty write goes out
    // as a zero-size chunk, which ends a chunked body. The bytes are then kept whole.
    if (splitNextAt_ && *splitNextAt_ > 0 && *splitNextAt_ < bytes.size()) {
        writes_.append({bytes.left(*splitNextAt_), delay});
        bytes = bytes.mid(*splitNextAt_);
        delay = kSplitPauseMs;
    }
    // The split is dropped even when it did not fit, so it cannot reach a later write.
    splitNextAt_.reset();
    writes_.append({std::move(bytes), delay});
}

// Stays in force until it is set again, and applies to events only: raw() does not add it.
SseScript& SseScript::eventDelay(int ms) {
    eventDelayMs_ = ms;
    return *this;
}

SseScript& SseScript::pause(int ms) {
    // Pauses add up, with each other and with the event delay: eventDelay(50) and pause(20) make
    // the next event wait 70 ms, and the one after it 50 ms.
    nextPauseMs_ += ms;
    return *this;
}

SseScript& SseScript::crlf(bool on) {
    crlf_ = on;
    return *this;
}

// The offset counts from the start of the whole write, event line included: for a ping with LF
// line ends, 12 splits right between "event: ping\n" and the data line.
SseScript& SseScript::splitNextAt(int byte) {
    splitNextAt_ = byte;
    return *this;
}

SseScript& SseScript::event(const QByteArray& type, const QJsonObject& data) {
    QJsonObject withType = data;
    // insert() replaces a "type" already in `data`, so the event line and the JSON name the same
    // type.
    withType.insert("type", QString::fromLatin1(type));
    return eventJson(type, QJsonDocument(withType).toJson(QJsonDocument::Compact));
}

SseScript& SseScript::eventJson(const QByteArray& type, const QByteArray& dataJson) {
    const QByteArray eol = crlf_ ? "\r\n" : "\n";
    // Added here and not in write(), so that raw bytes follow without the event delay.
    nextPauseMs_ += eventDelayMs_;
    write("event: " + type + eol + "data: " + dataJson + eol + eol);
    return *this;
}

SseScript& SseScript::raw(const QByteArray& bytes) {
    write(bytes);
    return *this;
}

// The message starts with no content and a null stop reason; the block events and messageDelta()
// supply them later.
SseScript& SseScript::messageStart(const QString& model) {
    return event("message_start",
                 {{"message", QJsonObject{{"id", "msg_fake"}, {"type", "message"}, {"role", "assistant"},
                                          {"model", model}, {"content", QJsonArray()},
                                          {"stop_reason", QJsonValue::Null}}}});
}

SseScript& SseScript::ping() { return event("ping", {}); }

SseScript& SseScript::textStart(int index) {
    return event("content_block_start", {{"index", index}, {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}});
}

SseScript& SseScript::textDelta(int index, const QString& text) {
    return event("content_block_delta",
                 {{"index", index}, {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}});
}

// The input opens as an empty object; the real input comes as text through inputDelta().
SseScript& SseScript::toolUseStart(int index, const QString& id, const QString& name) {
    return event("content_block_start",
                 {{"index", index},
                  {"content_block", QJsonObject{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", QJsonObject()}}}});
}

// The fragment travels as a JSON string, so it need not be valid JSON alone: `{"que` and
// `ry":"x"}` only make sense once the client has joined them.
SseScript& SseScript::inputDelta(int index, const QString& partialJson) {
    return event("content_block_delta",
                 {{"index", index}, {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", partialJson}}}});
}

SseScript& SseScript::blockStop(int index) { return event("content_block_stop", {{"index", index}}); }

// With no pieces the block is just its start and its stop.
SseScript& SseScript::textBlock(int index, const QStringList& pieces) {
    textStart(index);
    for (const QString& piece : pieces) textDelta(index, piece);
    return blockStop(index);
}

SseScript& SseScript::toolUse(int index, const QString& id, const QString& name, const QStringList& fragments) {
    toolUseStart(index, id, name);
    for (const QString& fragment : fragments) inputDelta(index, fragment);
    return blockStop(index);
}

SseScript& SseScript::messageDelta(const std::optional<QString>& stopReason) {
    QJsonObject delta;
    // Without a reason the key is left out, which differs from sending it as null.
    if (stopReason) delta.insert("stop_reason", *stopReason);
    return event("message_delta", {{"delta", delta}, {"usage", QJsonObject{{"output_tokens", 1}}}});
}

SseScript& SseScript::messageStop() { return event("message_stop", {}); }

SseScript& SseScript::errorEvent(const QString& type, const std::optional<QString>& message) {
    QJsonObject error{{"type", type}};
    // A missing message leaves the key out, so a client's handling of an incomplete error can be
    // tried; an empty string would still be sent.
    if (message) error.insert("message", *message);
    return event("error", {{"error", error}});
}

// Copies the writes, so the script can be extended or ended differently afterwards. The framing
// headers are not set here, because they depend on `ending` and the server adds them.
FakeReply SseScript::reply(FakeReply::Ending ending) const {
    FakeReply reply;
    reply.isStream = true;
    reply.headers = {{"content-type", "text/event-stream; charset=utf-8"}, {"cache-control", "no-cache"}};
    reply.writes = writes_;
    reply.ending = ending;
    return reply;
}

FakeReply SseScript::text(const QStringList& pieces, const QString& stopReason) {
    return SseScript().messageStart().textBlock(0, pieces).messageDelta(stopReason).messageStop().reply();
}

// The only input fragment is `{"query":"thor`, with string and object still open, and no
// blockStop() follows, so the client is left with JSON that cannot be parsed.
FakeReply SseScript::maxTokensCut() {
    return SseScript()
        .messageStart()
        .toolUseStart(0, "toolu_cut", "search_notes")
        .inputDelta(0, R"({"query":"thor)")
        .messageDelta(QStringLiteral("max_tokens"))
        .messageStop()
        .reply();
}

namespace {

// An absent "ending" arrives as an empty name and means Complete; an unknown name gives nullopt,
// which parseReply() reports as an error.
std::optional<FakeReply::Ending> endingNamed(const QString& name) {
    if (name.isEmpty() || name == "complete") return FakeReply::Ending::Complete;
    if (name == "stall") return FakeReply::Ending::Stall;
    if (name == "cut") return FakeReply::Ending::Cut;
    if (name == "closeDelimited") return FakeReply::Ending::CloseDelimited;
    return std::nullopt;
}

// A value that is not an array gives an empty list, and an item that is not a string gives an
// empty string; neither is reported.
QStringList strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) out << item.toString();
    return out;
}

bool addStep(SseScript& script, const QJsonObject& step, QString* error) {
    // The pause has to be pending before the step writes. In a step of several events, such as
    // "text", it delays only the first. A step with nothing but "delayMs" is accepted and delays
    // whatever is written next.
    if (step.contains("delayMs")) script.pause(step.value("delayMs").toInt());
    // The keys are tried in this order and the first one present decides. For the flag-like steps
    // only presence counts, so {"ping": false} sends a ping too.
    if (step.contains("messageStart")) script.messageStart();
    else if (step.contains("ping")) script.ping();
    else if (step.contains("text")) script.textBlock(step.value("index").toInt(0), strings(step.value("text")));
    else if (step.contains("toolUse")) {
        const QJsonObject use = step.value("toolUse").toObject();
        script.toolUse(use.value("index").toInt(), use.value("id").toString(), use.value("name").toString(),
                       strings(use.value("fragments")));
    } else if (step.contains("messageDelta")) {
        const QJsonValue reason = step.value("messageDelta");
        // Null, or anything else that is not a string, sends the delta without a stop reason.
        script.messageDelta(reason.isString() ? std::optional<QString>(reason.toString()) : std::nullopt);
    } else if (step.contains("messageStop")) script.messageStop();
    else if (step.contains("error")) {
        const QJsonObject e = step.value("error").toObject();
        script.errorEvent(e.value("type").toString(),
                          e.contains("message") ? std::optional<QString>(e.value("message").toString()) : std::nullopt);
    } else if (step.contains("raw")) script.raw(step.value("raw").toString().toUtf8());
    else if (step.contains("event")) script.event(step.value("event").toString().toUtf8(), step.value("data").toObject());
    else if (!step.contains("delayMs")) {
        *error = QStringLiteral("unknown step: ") + QString::fromUtf8(QJsonDocument(step).toJson(QJsonDocument::Compact));
        return false;
    }
    return true;
}

std::optional<FakeReply> parseReply(const QJsonObject& object, QString* error) {
    // "status" takes precedence over "text" and "events" when a reply has several of them.
    if (object.contains("status")) {
        const int code = object.value("status").toInt();
        if (code == 429) {
            // Only a string sets the header: "30" is sent as written, while the number 30 leaves
            // the header out.
            const QJsonValue retry = object.value("retryAfter");
            return FakeReply::rateLimited(retry.isString() ? std::optional<QByteArray>(retry.toString().toUtf8())
                                                           : std::nullopt);
        }
        // A code from 300 to 399 becomes a redirect, so it takes "location" and not an error type
        // or message.
        if (code >= 300 && code < 400) return FakeReply::redirect(QUrl(object.value("location").toString()), code);
        return FakeReply::status(code, object.value("errorType").toString().toUtf8(), object.value("message").toString());
    }
    // The short form has no delays or endings of its own; once "events" is present, "text" is
    // ignored.
    if (object.contains("text") && !object.contains("events"))
        return SseScript::text(strings(object.value("text")), object.value("stop").toString("end_turn"));
    if (!object.contains("events")) {
        *error = QStringLiteral("a reply needs \"status\", \"text\" or \"events\"");
        return std::nullopt;
    }
    const std::optional<FakeReply::Ending> ending = endingNamed(object.value("ending").toString());
    if (!ending) {
        *error = QStringLiteral("unknown ending: ") + object.value("ending").toString();
        return std::nullopt;
    }
    SseScript script;
    // Set before the steps run, because each event reads the delay and the line ends at the moment
    // it is added.
    script.eventDelay(object.value("eventDelayMs").toInt(0)).crlf(object.value("crlf").toBool(false));
    // A step that is not an object turns into an empty one, which addStep() refuses as unknown.
    for (const QJsonValue& step : object.value("events").toArray())
        if (!addStep(script, step.toObject(), error)) return std::nullopt;
    return script.reply(*ending);
}

}  // namespace

// `error` must point to a string: it is written without a check on failure, and left alone on
// success.
std::optional<ReplyScript> parseReplyScript(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Also true for valid JSON of another kind: `[]` parses without error, so it needs the message
    // of our own.
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("the script is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    ReplyScript script;
    if (root.value("apiKey").isString()) script.apiKey = root.value("apiKey").toString();
    script.checkAgentTools = root.value("agentTools").toBool(false);
    const QJsonObject replies = root.value("replies").toObject();
    // QJsonObject iterates in key order, so the models may not come in the file's order. The
    // replies of one model keep theirs.
    for (auto model = replies.begin(); model != replies.end(); ++model) {
        for (const QJsonValue& item : model.value().toArray()) {
            std::optional<FakeReply> reply = parseReply(item.toObject(), error);
            // One bad reply discards the whole script, so a server never starts with part of it.
            if (!reply) return std::nullopt;
            script.replies.append({model.key(), std::move(*reply)});
        }
    }
    return script;
}

}  // namespace ombrel::test
