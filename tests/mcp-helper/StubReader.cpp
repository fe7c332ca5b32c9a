/*
 * One background thread accepts loopback connections in turn, reads each up to the blank line that
 * ends an HTTP head, asks the handler for an answer, and then either sends it and closes the
 * socket or parks the socket in a held list. The mutex guards the recorded heads and the held
 * sockets, which the test's thread reads or closes meanwhile. A pipe wakes the thread from its
 * wait so that the destructor can join it.
 */
#include "tests/mcp-helper/StubReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ombrel::test {

StubReader::StubReader(int port, Handler handler) : handler_(std::move(handler)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the stub reader's port " + std::to_string(port) + " on 127.0.0.1 is taken");
    // Started last, when the socket already listens, so a client may connect as soon as the
    // constructor returns.
    thread_ = std::thread([this] { serve(); });
}

StubReader::~StubReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    (void)!::write(wake_[1], "x", 1);
    // The join precedes the closes because serve() polls these descriptors and can add to held_
    // until it returns.
    thread_.join();
    release();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<std::string> StubReader::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool StubReader::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void StubReader::release() {
    std::lock_guard lock(mutex_);
    for (int connection : held_) ::close(connection);
    held_.clear();
}

std::string StubReader::reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " Stub\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void StubReader::serve() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[0].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::string head;
        char buffer[4096];
        ssize_t n = 1;
        while (head.find("\r\n\r\n") == std::string::npos &&
               (n = ::read(connection, buffer, sizeof buffer)) > 0)
            head.append(buffer, static_cast<std::size_t>(n));
        // A peer that closes early, or a failed read, leaves n at 0 or below: the handler is
        // skipped and the connection is held.
        const auto answer = n > 0 ? handler_(head) : std::nullopt;
        std::lock_guard lock(mutex_);
        // The lock lasts through the send, so a woken waiter resumes only after the reply went out
        // or the connection was held.
        requests_.push_back(head);
        arrived_.notify_all();
        if (!answer) {
            held_.push_back(connection);
            continue;
        }
        for (std::size_t sent = 0; sent < answer->size();) {
            const ssize_t w = ::send(connection, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
            if (w <= 0) break;
            sent += static_cast<std::size_t>(w);
        }
        ::close(connection);
    }
}

}  // namespace ombrel::test
