// Wall-clock time as double seconds, with a seam so tests can fix "now".
#pragma once

#include <cstdint>
#include <functional>

namespace ombrel::sys {

// Seconds between 1970-01-01 and 2001-01-01 UTC, the epoch of proposal and embedding dates.
inline constexpr double kReferenceDateOffset = 978307200.0;

// Seconds since 1970-01-01 00:00:00 UTC, with sub-microsecond fractions.
double unixNow();
// The same clock in whole nanoseconds since 1970 (a test's clock rounded to the nearest nanosecond).
std::int64_t unixNowNs();
// Seconds since 2001-01-01 00:00:00 UTC.
inline double referenceNow() { return unixNow() - kReferenceDateOffset; }

// Replaces the clock for the whole process; pass an empty function to restore the real one. Tests only.
void setClockForTesting(std::function<double()> unixSeconds);

}  // namespace ombrel::sys
