#include "core/sys/Clock.h"

#include <chrono>
#include <mutex>

namespace ombrel::sys {

namespace {
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
std::function<double()>& overrideClock() {
    static std::function<double()> f;
    return f;
}
}  // namespace

double unixNow() {
    {
        std::lock_guard lock(overrideMutex());
        if (overrideClock()) return overrideClock()();
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return static_cast<double>(ns) / 1e9;
}

void setClockForTesting(std::function<double()> unixSeconds) {
    std::lock_guard lock(overrideMutex());
    overrideClock() = std::move(unixSeconds);
}

}  // namespace ombrel::sys
