#pragma once
// Never a blank window, and never a page reloaded in silence. Some graphics stacks leave
// WebKit's view empty, or its web process dies as it starts drawing. Known cases are avoided
// before WebKit starts (NVIDIA's driver: shell/webkit_environment.hpp); otherwise a
// web process that keeps dying is given one more try, then one with the plain renderer, and
// then the window says so natively. A web process ended for memory is told apart
// (web_process_deaths): the page is reloaded with a word saying so, and the graphics driver
// is never blamed for it.
#include <cstdint>
#include <optional>

#include "shell/web_process_deaths.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// One window's count of its web process's ends. app_window tells it when a page has
// loaded and when the web process ended.
class RenderFallback {
  public:
    // Takes the memory cgroup's count of out-of-memory kills as it is now.
    RenderFallback();

    // A page of the view finished loading: it counts as shown once it has stayed up a while.
    void page_loaded();

    // Counts the end of `view`'s web process (`reason`: WebKit's termination reason); ends in
    // a row without a page shown in between are bounded, memory's apart from crashes. Each
    // reload is said over the page; at the third, the window shows why.
    AfterDeath web_process_ended(WebKitWebView* view, int reason);

  private:
    DeathCount deaths_;
    std::int64_t shown_since_ = 0;            // monotonic microseconds, 0 while no page is up
    std::optional<std::uint64_t> oom_kills_;  // the memory cgroup's count at the last look
};

}  // namespace rovu
