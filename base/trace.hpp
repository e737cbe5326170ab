#pragma once
// Stamps along the road of a launch, for the timeline the test build prints (tests/roads).
// A stamp costs the shipped program one load and one branch: nothing happens unless a hook
// has been installed, and only the test build installs one.
#include <atomic>
#include <cstdint>
#include <string_view>

namespace rovu {

// What happened (`step`, e.g. "child started"), which one (`detail`: a program, a page path;
// empty when there is nothing to add), a number where there is one (a pid) and the thing the
// step is about, for a hook that knows the step (a window, a web view, a child's argument
// vector), or nullptr. All of it is only valid during the call.
struct TraceStamp {
    std::string_view step;
    std::string_view detail;
    std::int64_t number = 0;
    void* object = nullptr;
};

// Called on whatever thread the stamp is made, at the moment it is made.
using TraceHook = void (*)(const TraceStamp& stamp);

namespace trace_detail {
extern std::atomic<TraceHook> hook;
}

// Installs the hook every later stamp goes to; nullptr removes it. Install it before the
// threads whose stamps it should hear are started.
void install_trace_hook(TraceHook hook);

inline void trace(std::string_view step, std::string_view detail = {}, std::int64_t number = 0,
                  void* object = nullptr) {
    if (const TraceHook hook = trace_detail::hook.load(std::memory_order_acquire))
        hook(TraceStamp{step, detail, number, object});
}

}  // namespace rovu
