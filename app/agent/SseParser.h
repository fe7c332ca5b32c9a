// Turns the bytes of a messages-API event stream into reply chunks. Pure: bytes go in as they arrive, events
// come out one at a time, so the caller can stop between any two.
//
// Lines end at LF (one CR before it is dropped); only complete lines are decoded, so a character split across
// two reads arrives whole. A byte of an event's data that is no part of a UTF-8 character is read as U+FFFD, as a
// text decoder shows it: the event keeps the rest of its text. U+2028 and U+2029 never end a line: they are legal
// inside JSON strings. Only the bytes that arrived since the last call are scanned for a line end, so a long line
// arriving in many pieces costs linear time.
#pragma once

#include "app/agent/LlmTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>
#include <variant>

namespace ombrel {

class SseParser {
public:
    // The end of the reply: normal (no error) or an "error" event.
    struct End {
        std::optional<LlmError> error;
    };
    using Event = std::variant<LlmChunk, End>;

    // More bytes of the body; ignored once the parser has ended.
    void append(QByteArrayView bytes);
    // The body is complete: a non-empty rest without a line end counts as a last line.
    void endOfInput();
    // The next event, or none until more bytes arrive. "message_stop" gives its chunk and then the normal End;
    // at the end of input without it, the normal End. After an End, nothing ever again.
    std::optional<Event> next();
    bool hasEnded() const { return ended_; }

private:
    struct ToolUseBuffer {
        QString id;
        QString name;
        QString partialJson;
    };

    std::optional<QByteArray> takeLine();
    std::optional<Event> handleLine(QByteArrayView line);

    QByteArray buffer_;
    qsizetype lineStart_ = 0;  // the first byte not yet handed out as part of a line
    qsizetype scanned_ = 0;    // bytes before this were already searched for LF
    bool inputEnded_ = false;
    bool stopPending_ = false;  // "message_stop" gave its chunk; the End follows
    bool ended_ = false;
    std::map<qint64, ToolUseBuffer> buffers_;
    std::optional<QString> stopReason_;
};

}  // namespace ombrel
