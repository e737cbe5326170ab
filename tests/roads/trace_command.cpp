#include <cstdio>
#include <cstdlib>

#include "base/clock.hpp"
#include "tests/roads/e2e_build.hpp"

namespace rovu {

void trace_command(std::string_view name) {
    static const bool tracing = std::getenv("ROVU_TRACE") != nullptr;
    if (!tracing) return;
    std::fprintf(stderr, "rovu-e2e: command %.*s at %llu\n", static_cast<int>(name.size()),
                 name.data(), static_cast<unsigned long long>(unix_millis_now()));
    std::fflush(stderr);
}

}  // namespace rovu
