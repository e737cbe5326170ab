#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/clock.hpp"
#include "tests/roads/e2e_build.hpp"

namespace rovu {

namespace {

bool tracing() {
    static const bool on = std::getenv("ROVU_TRACE") != nullptr;
    return on;
}

}  // namespace

void trace_command(std::string_view name) {
    if (!tracing()) return;
    std::fprintf(stderr, "rovu-e2e: command %.*s at %llu\n", static_cast<int>(name.size()),
                 name.data(), static_cast<unsigned long long>(unix_millis_now()));
    std::fflush(stderr);
}

void trace_answer(std::string_view name, const Result<OrderedJson>& outcome) {
    if (!tracing()) return;
    std::string said = outcome ? std::string() : outcome.error();
    for (std::size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at))
        said.replace(at, 1, " / ");
    std::fprintf(stderr, "rovu-e2e: command %.*s %s%s\n", static_cast<int>(name.size()),
                 name.data(), outcome ? "answered" : "failed: ", said.c_str());
    std::fflush(stderr);
}

}  // namespace rovu
