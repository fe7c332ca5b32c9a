#include <gtest/gtest.h>

#include "mcp-helper/LineFramer.h"

using ombrel::mcp::LineFramer;

namespace {

// Feeds `chunks` one after another, then ends the input; "!" stands for a discarded oversized line.
std::vector<std::string> frame(std::vector<std::string> chunks, std::size_t maxLine = 8) {
    LineFramer framer(maxLine);
    std::vector<LineFramer::Frame> frames;
    for (const auto& c : chunks) framer.feed(c, frames);
    framer.finish(frames);
    std::vector<std::string> out;
    for (auto& f : frames) out.push_back(f.oversized ? "!" : f.line);
    return out;
}

}  // namespace

TEST(LineFramer, SplitsLinesAcrossChunks) {
    struct {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"ab", "c\nd", "e\n"}, {"abc", "de"}},
        {{"a\r\n", "b\r", "\n"}, {"a", "b"}},          // CRLF, also split between chunks
        {{"\n\n  \n\t\r\nx\n"}, {"x"}},                // blank lines are skipped
        {{"last"}, {"last"}},                           // no final line feed
        {{"a\rb\n"}, {"a\rb"}},                         // only a trailing CR is removed
        {{"12345678\n"}, {"12345678"}},                 // exactly the limit
        {{"123456789\nok\n"}, {"!", "ok"}},             // over the limit: discarded, next line intact
        {{"12345", "6789", "012\nok\n"}, {"!", "ok"}},  // the limit counts across chunks
        {{"123456789"}, {"!"}},                         // oversized at the end of input
    };
    for (const auto& c : cases) EXPECT_EQ(frame(c.chunks), c.lines) << c.chunks.front();
}
