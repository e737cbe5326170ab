#pragma once
#include <chrono>
#include <cstdint>

namespace rovu {

// Whole milliseconds since the Unix epoch by the wall clock; 0 before the epoch.
std::uint64_t unix_millis_now();

using MonotonicTime = std::chrono::steady_clock::time_point;
inline MonotonicTime monotonic_now() { return std::chrono::steady_clock::now(); }

// Whole milliseconds elapsed since `start` on the monotonic clock.
std::uint64_t millis_since(MonotonicTime start);

}  // namespace rovu
