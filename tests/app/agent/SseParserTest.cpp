/*
 * Feeds raw event-stream bytes to SseParser and checks the chunks and the ending it gives. A
 * helper appends the pieces one at a time, drains the parser after each, and turns every event
 * into a short text, so a whole run compares as a list of strings. The cases cover bytes cut at
 * awkward places, a last line without its line break, malformed events, and what ends a stream.
 */
#include "app/agent/SseParser.h"
#include "tests/app/agent/LlmTestSupport.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Strings = std::vector<std::string>;

// Everything the parser gives for `pieces`, ended by the end of input when `endInput`.
Strings parse(const QList<QByteArray>& pieces, bool endInput = true) {
    SseParser parser;
    Strings out;
    // Takes events until the parser has none left for now. An event is either a chunk or the End;
    // an End that carries an error is written as "end:" with its description, a normal one as
    // "end".
    const auto drain = [&] {
        while (std::optional<SseParser::Event> event = parser.next()) {
            if (const auto* chunk = std::get_if<LlmChunk>(&*event)) out.push_back(describe(*chunk));
            else if (const auto& error = std::get<SseParser::End>(*event).error) out.push_back("end:" + describe(*error));
            else out.push_back("end");
        }
    };
    for (const QByteArray& piece : pieces) {
        parser.append(piece);
        drain();
    }
    // Leaving this out shows what the parser gives while more bytes could still come.
    if (endInput) {
        parser.endOfInput();
        drain();
    }
    return out;
}

// Mixes CRLF and LF line ends, an "event:" line, a blank line and characters of several bytes.
// U+2028 inside the text must not be taken for a line end. The tool's input comes in two parts,
// and a text follows message_stop.
const QByteArray kStream =
    "event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"H\xC3\xA9\xE2\x80\xA8x\"}}\n"
    "data: {\"type\":\"content_block_start\",\"index\":3,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\"}}\n"
    "data: {\"type\":\"content_block_delta\",\"index\":3,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"k\\\":\"}}\n"
    "data: {\"type\":\"content_block_delta\",\"index\":3,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"\\\"\xE2\x98\x83\\\"}\"}}\n"
    "data: {\"type\":\"content_block_stop\",\"index\":3}\n"
    "data: {\"type\":\"message_stop\"}\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"late\"}}\n";

TEST(SseParserTest, GivesTheSameEventsHoweverTheBytesAreCut) {
    const Strings whole = parse({kStream});
    // The parts `{"k":` and `"☃"}` are joined and the tool appears once, complete. With no
    // message_delta in the stream the stop reason is end_turn, and "late" is dropped because it
    // comes after message_stop.
    EXPECT_EQ(whole, (Strings{"text:Hé\u2028x", R"(tool:t,n,{"k":"☃"})", "stop:end_turn", "end"}));
    QList<QByteArray> bytes;
    // One byte at a time cuts inside every multi-byte character and between each CR and LF.
    for (char c : kStream) bytes << QByteArray(1, c);
    EXPECT_EQ(parse(bytes), whole);
    for (qsizetype cut = 1; cut < kStream.size(); cut += 7) EXPECT_EQ(parse({kStream.left(cut), kStream.mid(cut)}), whole) << cut;
}

TEST(SseParserTest, HandlesOnlyCompleteLinesUntilTheInputEnds) {
    const QByteArray line = R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"tail"}})";
    // Without a line break the line may still be growing, so nothing comes out yet.
    EXPECT_EQ(parse({line}, false), Strings{});
    EXPECT_EQ(parse({line}), (Strings{"text:tail", "end"}));
    // A CR left at the very end of the input is not part of the line's data.
    EXPECT_EQ(parse({line + "\r"}), (Strings{"text:tail", "end"}));
    // Input that ends without message_stop gives "end" but no "stop:" chunk, even when it was
    // empty.
    EXPECT_EQ(parse({}), Strings{"end"});
}

// Bad events are passed over without ending the stream or reporting an error. An error event that
// is an object but names no type is still reported, as api_error.
TEST(SseParserTest, SkipsEventsWithMissingOrMistypedMembers) {
    const Strings none;
    for (const char* line : {
             R"(data: {"type":"content_block_start","index":1.5,"content_block":{"type":"tool_use","id":"a","name":"b"}})",
             R"(data: {"type":"content_block_start","index":"1","content_block":{"type":"tool_use","id":"a","name":"b"}})",
             R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":7}})",
             R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"no index"}})",
             R"(data: {"type":"error","error":"not an object"})",
             R"(data: {"type":7})",
             R"(data: ["type","error"])",
             R"(DATA: {"type":"message_stop"})",
         }) {
        // The one "end" comes from the end of input. For the last line this shows that the field
        // name is case-sensitive: "DATA:" would otherwise have given a stop chunk.
        EXPECT_EQ(parse({QByteArray(line) + "\n"}), Strings{"end"}) << line;
    }
    // A started tool block with a non-text id and name still completes, with empty texts.
    EXPECT_EQ(parse({R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":5}})" "\n"
                     R"(data: {"type":"content_block_stop","index":1})" "\n"}),
              (Strings{"tool:,,{}", "end"}));
    // An error event ends for good; a message_delta's reason is the last one given.
    EXPECT_EQ(parse({R"(data: {"type":"error","error":{"message":"Slow down"}})" "\n"
                     R"(data: {"type":"message_stop"})" "\n"}),
              (Strings{"end:ApiError(api_error, Slow down)"}));
    // The reason is held back until message_stop, so tool_use is replaced by max_tokens and only
    // one stop chunk appears.
    EXPECT_EQ(parse({R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use"}})" "\n"
                     R"(data: {"type":"message_delta","delta":{"stop_reason":"max_tokens"}})" "\n"
                     R"(data: {"type":"message_stop"})" "\n"}),
              (Strings{"stop:max_tokens", "end"}));
}

}  // namespace
}  // namespace ombrel
