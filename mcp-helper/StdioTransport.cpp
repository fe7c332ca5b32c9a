/*
 * Moves newline-delimited messages between two descriptors: one thread sits in run and hands on
 * the frames the framer cuts, while any thread may call writeLine. The two sides meet in a pipe of
 * the object's own: a failed write records its reason under the mutex and puts a byte in the pipe,
 * which ends the poll in run. The descriptors passed in stay the caller's; only the pipe is closed
 * here.
 */
#include "mcp-helper/StdioTransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace ombrel::mcp {

StdioTransport::StdioTransport(int inputFd, int outputFd, std::size_t maxLineBytes)
    : input_(inputFd), output_(outputFd), framer_(maxLineBytes) {
    int fds[2];
    // Non-blocking, so that the wake-up write, made while writeMutex_ is held, cannot stall;
    // close-on-exec keeps both ends out of programs the process starts.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not create a pipe");
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

StdioTransport::~StdioTransport() {
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

StdioTransport::End StdioTransport::run(const std::function<void(LineFramer::Frame&&)>& onFrame) {
    std::vector<char> buffer(1 << 16);
    std::vector<LineFramer::Frame> frames;
    auto deliver = [&] {
        for (auto& f : frames) onFrame(std::move(f));
        frames.clear();
    };
    for (;;) {
        pollfd fds[2] = {{input_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard lock(writeMutex_);
            failureReason_ = std::strerror(errno);
            return End::ReadFailed;
        }
        // Looked at before the input, so a failed write ends the loop even when more requests are
        // waiting. The byte is never read out, so a later run would end here too.
        if (fds[1].revents != 0) return End::WriteFailed;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::read(input_, buffer.data(), buffer.size());
        if (n > 0) {
            framer_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), frames);
            deliver();
        } else if (n == 0) {
            framer_.finish(frames);
            deliver();
            return End::EndOfInput;
        } else if (errno != EINTR && errno != EAGAIN) {
            std::lock_guard lock(writeMutex_);
            failureReason_ = std::strerror(errno);
            return End::ReadFailed;
        }
    }
}

bool StdioTransport::writeLine(std::string_view message) {
    std::lock_guard lock(writeMutex_);
    if (writeFailed_) return false;
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {&newline, 1}};
    iovec* next = parts;
    int left = 2;
    while (left > 0) {
        ssize_t n = ::writev(output_, next, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeFailed_ = true;
            failureReason_ = std::strerror(errno);
            char wake = 1;
            [[maybe_unused]] auto ignored = ::write(wakeWrite_, &wake, 1);
            return false;
        }
        auto written = static_cast<std::size_t>(n);
        // A write may stop inside either part: of a 10-byte message with 4 bytes written, the base
        // moves on by 4 and 6 remain. With all 11 written both parts are passed and the outer loop
        // ends; an empty message is passed with zero bytes.
        while (left > 0 && written >= next->iov_len) {
            written -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + written;
            next->iov_len -= written;
        }
    }
    return true;
}

std::string StdioTransport::failureReason() const {
    std::lock_guard lock(writeMutex_);
    return failureReason_;
}

}  // namespace ombrel::mcp
