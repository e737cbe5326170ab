#include "base/trace.hpp"

namespace rovu {

namespace trace_detail {
std::atomic<TraceHook> hook{nullptr};
}

void install_trace_hook(TraceHook hook) {
    trace_detail::hook.store(hook, std::memory_order_release);
}

}  // namespace rovu
