// A private X server for the tests and benches that need a real X display (window ids, the X window a widget
// gets, launch timings): Xvfb on the first free display number, ended with this object. Plain C++, usable before
// any Qt application exists.
#pragma once

#include <string>

#include <sys/types.h>

namespace ombrel::test {

class XvfbServer {
public:
    // Starts Xvfb with one 1280x1024 screen of 24 bits and waits until it takes connections.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when Xvfb could not be started (not installed, or it failed).
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace ombrel::test
