// Spreading independent pieces of work over the processors.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace ombrel::sys {

// The processors this process may run on (a container or taskset may allow fewer than the machine has).
unsigned usableProcessors();

// The processor time the calling thread has used so far, in seconds.
double threadCpuSeconds();

// Runs body(0) ... body(count - 1) on up to `maxThreads` threads, the caller's among them, each taking the next
// index not yet taken; returns once every call has returned. `helperCpuSeconds`, when given, receives the
// processor time of the threads started for it (the caller's own is not counted).
template <typename Body>
void parallelFor(std::size_t count, std::size_t maxThreads, const Body& body,
                 std::atomic<double>* helperCpuSeconds = nullptr) {
    const std::size_t threads = std::min(std::max<std::size_t>(maxThreads, 1), count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < count;) body(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&] {
            work();
            if (helperCpuSeconds) helperCpuSeconds->fetch_add(threadCpuSeconds());
        });
    }
    work();
}

}  // namespace ombrel::sys
