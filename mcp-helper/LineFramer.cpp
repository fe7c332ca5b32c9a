/*
 * Cuts arriving bytes into frames at each line feed. An unfinished line waits in partial_ between
 * calls to feed, and emit clears that state after each line. Call finish after the last feed, or a
 * final line without a line feed stays behind.
 */
#include "mcp-helper/LineFramer.h"

#include <algorithm>

namespace ombrel::mcp {

namespace {

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace

void LineFramer::feed(std::string_view bytes, std::vector<Frame>& out) {
    while (!bytes.empty()) {
        auto newline = bytes.find('\n');
        std::string_view segment = bytes.substr(0, newline);
        // A carriage return still counts here, as emit strips it later: with a limit of 4,
        // "abcd\r\n" has 5 bytes and is oversized.
        if (!discarding_ && partial_.size() + segment.size() > maxLineBytes_) {
            // Memory stays bounded: the rest of an oversized line is dropped as it arrives.
            discarding_ = true;
            partial_ = std::string();
        }
        if (!discarding_) partial_.append(segment);
        if (newline == std::string_view::npos) return;
        emit(out);
        bytes.remove_prefix(newline + 1);
    }
}

void LineFramer::finish(std::vector<Frame>& out) {
    if (discarding_ || !partial_.empty()) emit(out);
}

void LineFramer::emit(std::vector<Frame>& out) {
    if (discarding_) {
        out.push_back({std::string(), true});
        discarding_ = false;
        return;
    }
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    if (!isBlank(partial_)) out.push_back({std::move(partial_), false});
    partial_ = std::string();
}

}  // namespace ombrel::mcp
