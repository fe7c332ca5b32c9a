/*
 * Both readings use the replacement clock when one is set, and the system clock otherwise.
 */
#include "core/sys/Clock.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace ombrel::sys {

namespace {
// Built on first use, so the clock also works during static initialisation elsewhere.
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
std::function<double()>& overrideClock() {
    static std::function<double()> f;
    return f;
}

std::int64_t realNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

double unixNow() {
    {
        std::lock_guard lock(overrideMutex());
        // Called with the mutex held, so the replacement must not read or set this clock itself.
        if (overrideClock()) return overrideClock()();
    }
    return static_cast<double>(realNowNs()) / 1e9;
}

std::int64_t unixNowNs() {
    {
        std::lock_guard lock(overrideMutex());
        if (overrideClock()) return std::llround(overrideClock()() * 1e9);
    }
    return realNowNs();
}

void setClockForTesting(std::function<double()> unixSeconds) {
    std::lock_guard lock(overrideMutex());
    overrideClock() = std::move(unixSeconds);
}

}  // namespace ombrel::sys
