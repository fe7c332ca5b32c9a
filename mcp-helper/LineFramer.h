// Splits a byte stream into lines, one message per line. Pure: the caller does the reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::mcp {

class LineFramer {
public:
    struct Frame {
        std::string line;        // without its line feed and a trailing carriage return
        bool oversized = false;  // the line was longer than the limit and has been discarded
    };

    explicit LineFramer(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // Takes the next received bytes; every line they complete is appended to `out`. Blank lines are skipped.
    void feed(std::string_view bytes, std::vector<Frame>& out);

    // End of input: the last line, when it had no line feed.
    void finish(std::vector<Frame>& out);

private:
    void emit(std::vector<Frame>& out);

    std::size_t maxLineBytes_;
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace ombrel::mcp
