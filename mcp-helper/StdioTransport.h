// The MCP stdio transport: newline-delimited messages read from one descriptor, written to another.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp-helper/LineFramer.h"

namespace ombrel::mcp {

class StdioTransport {
public:
    enum class End { EndOfInput, WriteFailed, ReadFailed };

    // Throws std::system_error when the transport cannot be set up.
    StdioTransport(int inputFd, int outputFd, std::size_t maxLineBytes);
    ~StdioTransport();
    StdioTransport(const StdioTransport&) = delete;
    StdioTransport& operator=(const StdioTransport&) = delete;

    // Reads until end of input, a read error or a failed write; every line goes to `onFrame` on the calling
    // thread, in order.
    End run(const std::function<void(LineFramer::Frame&&)>& onFrame);

    // Writes `message` and a line feed as one whole line; safe from any thread. After a failed write nothing
    // more is written, `run` returns, and this answers false.
    bool writeLine(std::string_view message);

    // What went wrong when `run` returned WriteFailed or ReadFailed.
    std::string failureReason() const;

private:
    int input_;
    int output_;
    int wakeRead_ = -1, wakeWrite_ = -1;
    LineFramer framer_;
    mutable std::mutex writeMutex_;
    bool writeFailed_ = false;
    std::string failureReason_;
};

}  // namespace ombrel::mcp
