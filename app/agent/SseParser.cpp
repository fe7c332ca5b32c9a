/*
 * A pull parser: append() collects bytes, next() takes lines off the buffer until one gives an
 * event, and handleLine() decodes the JSON of a single line. Some lines only change state: tool
 * input is gathered per block index until its block stops, and the stop reason is kept until the
 * message stops. The caller appends, then calls next() until it returns none, and repeats. After
 * endOfInput() one more such round brings out the last line and the End.
 */
#include "app/agent/SseParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <cmath>

namespace ombrel {
namespace {

// Lines without this prefix, such as "event:" lines and the blank lines between events, are
// skipped; the kind of event is read from the JSON's own "type".
constexpr QByteArrayView kDataPrefix = "data: ";

// JSON numbers are doubles; an index must be a whole one.
std::optional<qint64> integerMember(const QJsonObject& object, QLatin1StringView name) {
    const QJsonValue value = object.value(name);
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // Up to 2^53 a double holds whole numbers exactly, and the bound also keeps the cast within
    // qint64. So 1.0 gives 1, while 1.5 and 1e300 give none.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<QString> textMember(const QJsonObject& object, QLatin1StringView name) {
    const QJsonValue value = object.value(name);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

void SseParser::append(QByteArrayView bytes) {
    if (ended_ || inputEnded_) return;
    // Drop what was already handed out once it is most of the buffer: each byte moves at most a few times.
    if (lineStart_ > 0 && lineStart_ >= buffer_.size() / 2) {
        // Both offsets count from the start of the buffer, so they shift together. With 100 bytes,
        // all scanned, and lineStart_ at 60, 60 bytes go, scanned_ becomes 40 and lineStart_ 0.
        buffer_.remove(0, lineStart_);
        scanned_ -= lineStart_;
        lineStart_ = 0;
    }
    buffer_.append(bytes);
}

void SseParser::endOfInput() { inputEnded_ = true; }

std::optional<QByteArray> SseParser::takeLine() {
    // The search resumes at scanned_, but the line is cut from lineStart_. After "data: a"
    // scanned_ is 7 and no line comes out; once "b\n" is appended, LF is found at 8 and the line
    // is bytes 0 to 7, "data: ab".
    const qsizetype lf = buffer_.indexOf('\n', scanned_);
    qsizetype end;
    if (lf >= 0) {
        end = lf;
        scanned_ = lf + 1;
    } else {
        scanned_ = buffer_.size();
        // An unfinished line is held back while more bytes may come. After the end of input it is
        // taken once, because lineStart_ then moves to the buffer's end.
        if (!inputEnded_ || lineStart_ >= buffer_.size()) return std::nullopt;
        end = buffer_.size();
    }
    qsizetype lineEnd = end;
    // The first test keeps an empty line from looking at a byte before its own start, which for
    // the very first line would be index -1.
    if (lineEnd > lineStart_ && buffer_.at(lineEnd - 1) == '\r') --lineEnd;
    QByteArray line = buffer_.mid(lineStart_, lineEnd - lineStart_);
    lineStart_ = lf >= 0 ? lf + 1 : buffer_.size();
    return line;
}

std::optional<SseParser::Event> SseParser::next() {
    if (ended_) return std::nullopt;
    // The chunk of "message_stop" went out on the previous call. This comes before the line loop,
    // so bytes still in the buffer are not decoded.
    if (stopPending_) {
        ended_ = true;
        return End{};
    }
    // A line that gives no event is used up and the loop goes on, so a return of none means that
    // no complete line is left.
    while (const std::optional<QByteArray> line = takeLine()) {
        if (std::optional<Event> event = handleLine(*line)) return event;
    }
    if (inputEnded_) {
        // The body ended before "message_stop": a normal end; open tool-use blocks are dropped.
        ended_ = true;
        buffers_.clear();
        return End{};
    }
    return std::nullopt;
}

std::optional<SseParser::Event> SseParser::handleLine(QByteArrayView line) {
    if (!line.startsWith(kDataPrefix)) return std::nullopt;
    QByteArray data = line.sliced(kDataPrefix.size()).toByteArray();
    // The JSON reader refuses a whole document for one bad byte.
    if (!QByteArrayView(data).isValidUtf8()) data = QString::fromUtf8(data).toUtf8();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A data line that is not a JSON object is skipped and the stream goes on.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject event = document.object();
    const std::optional<QString> type = textMember(event, QLatin1StringView("type"));
    if (!type) return std::nullopt;

    if (*type == QLatin1String("content_block_start")) {
        const std::optional<qint64> index = integerMember(event, QLatin1StringView("index"));
        const QJsonValue block = event.value(QLatin1StringView("content_block"));
        if (!index || !block.isObject()) return std::nullopt;
        const QJsonObject blockObject = block.toObject();
        // A missing type compares unequal as well. Text blocks need no buffer, since their deltas
        // are handed out directly.
        if (textMember(blockObject, QLatin1StringView("type")) != QStringLiteral("tool_use")) return std::nullopt;
        // A second start with the same index replaces the buffer, and with it any input gathered
        // so far.
        buffers_[*index] = ToolUseBuffer{textMember(blockObject, QLatin1StringView("id")).value_or(QString()),
                                         textMember(blockObject, QLatin1StringView("name")).value_or(QString()),
                                         QString()};
        return std::nullopt;
    }
    if (*type == QLatin1String("content_block_delta")) {
        const std::optional<qint64> index = integerMember(event, QLatin1StringView("index"));
        const QJsonValue delta = event.value(QLatin1StringView("delta"));
        if (!index || !delta.isObject()) return std::nullopt;
        const QJsonObject deltaObject = delta.toObject();
        const std::optional<QString> deltaType = textMember(deltaObject, QLatin1StringView("type"));
        if (!deltaType) return std::nullopt;
        if (*deltaType == QLatin1String("text_delta")) {
            if (std::optional<QString> text = textMember(deltaObject, QLatin1StringView("text")))
                return LlmChunk(LlmChunk::TextDelta{std::move(*text)});
        } else if (*deltaType == QLatin1String("input_json_delta")) {
            const auto buffer = buffers_.find(*index);
            const std::optional<QString> partial = textMember(deltaObject, QLatin1StringView("partial_json"));
            // Fragments are joined unparsed, as one alone is rarely valid JSON: {"q": and 1}
            // become {"q":1}. A fragment for an index without an open tool use is dropped.
            if (buffer != buffers_.end() && partial) buffer->second.partialJson += *partial;
        }
        return std::nullopt;
    }
    if (*type == QLatin1String("content_block_stop")) {
        const std::optional<qint64> index = integerMember(event, QLatin1StringView("index"));
        if (!index) return std::nullopt;
        const auto buffer = buffers_.find(*index);
        // The stop of a text block ends here, because only tool uses have a buffer.
        if (buffer == buffers_.end()) return std::nullopt;
        // Moved out before the erase, which invalidates the iterator.
        ToolUseBuffer done = std::move(buffer->second);
        buffers_.erase(buffer);
        // A tool use without any fragments gets an empty object, because empty text would not
        // parse as JSON when the input is embedded in a later request.
        const QByteArray input = done.partialJson.isEmpty() ? QByteArray("{}") : done.partialJson.toUtf8();
        return LlmChunk(LlmChunk::ToolUse{std::move(done.id), std::move(done.name), input});
    }
    if (*type == QLatin1String("message_delta")) {
        const QJsonValue delta = event.value(QLatin1StringView("delta"));
        if (!delta.isObject()) return std::nullopt;
        // A null or missing reason leaves the earlier one in place; of several strings the last
        // wins.
        if (std::optional<QString> reason = textMember(delta.toObject(), QLatin1StringView("stop_reason")))
            stopReason_ = std::move(*reason);
        return std::nullopt;
    }
    if (*type == QLatin1String("message_stop")) {
        // Whatever follows in the body is never read.
        stopPending_ = true;
        // Tool uses whose block never stopped are dropped, so no partial input is handed out.
        buffers_.clear();
        return LlmChunk(LlmChunk::MessageStop{stopReason_.value_or(QStringLiteral("end_turn"))});
    }
    if (*type == QLatin1String("error")) {
        const QJsonValue error = event.value(QLatin1StringView("error"));
        if (!error.isObject()) return std::nullopt;
        const QJsonObject errorObject = error.toObject();
        // Set at once, unlike for "message_stop", because no chunk has to go out before this End.
        ended_ = true;
        buffers_.clear();
        return End{LlmError::ApiError{textMember(errorObject, QLatin1StringView("type")).value_or("api_error"),
                                      textMember(errorObject, QLatin1StringView("message")).value_or("Unknown error")}};
    }
    // Other event types are ignored and do not end the stream.
    return std::nullopt;
}

}  // namespace ombrel
