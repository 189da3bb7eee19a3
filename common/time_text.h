#pragma once
// Wall-clock time as numbers and texts.

#include <chrono>
#include <cstdint>
#include <string>

namespace common {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_millis_now();

// UTC in RFC 3339 form with six fractional digits: "2026-01-05T09:30:00.000000Z".
// Finer parts of the time are dropped (rounded down, also before 1970).
std::string rfc3339_utc_micros(std::chrono::system_clock::time_point time);

}  // namespace common
