// A stand-in for the page-reader service on the fixed 127.0.0.1 port that the test build of ParvaneMCP asks.
// Each request is answered with the reply its handler returns, or held unanswered until release() when the
// handler returns none.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::test {

class StubReader {
  public:
    using Handler = std::function<std::optional<std::string>(const std::string& requestHead)>;

    StubReader(int port, Handler handler);
    ~StubReader();
    StubReader(const StubReader&) = delete;
    StubReader& operator=(const StubReader&) = delete;

    // Request heads received so far.
    std::vector<std::string> requests() const;
    // Waits until `count` requests have arrived; false when the deadline passes first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Closes every held connection without a reply.
    void release();

    static std::string reply(int status, const std::string& body);

  private:
    void serve();

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ombrel::test
