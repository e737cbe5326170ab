#include "app/app_started_at.hpp"

#include "base/clock.hpp"

namespace rovu {

std::uint64_t app_started_at() {
    // A function-local static is initialised exactly once, even with racing callers.
    static const std::uint64_t started_at = unix_millis_now();
    return started_at;
}

}  // namespace rovu
