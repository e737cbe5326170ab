#pragma once
#include <cstdint>

namespace rovu {

// Wall-clock milliseconds since the Unix epoch at application start. The first call takes
// it; every later call, from any thread, gives the same value. run() calls it first thing.
std::uint64_t app_started_at();

}  // namespace rovu
