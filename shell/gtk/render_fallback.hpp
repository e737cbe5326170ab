#pragma once
// Never a blank window, and never a page reloaded in silence. Some graphics stacks leave
// WebKit's view empty: its DMA-BUF renderer with NVIDIA's driver under X11, or a web process
// that dies as it starts drawing. Known cases are avoided before WebKit starts; otherwise a
// web process that keeps dying is given one more try, then one with the plain renderer, and
// then the window says so natively. A web process ended for memory is told apart
// (web_process_deaths): the page is reloaded with a word saying so, and the graphics driver
// is never blamed for it.
#include <cstdint>
#include <map>
#include <optional>

#include "shell/web_process_deaths.hpp"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// Before WebKit starts: turns the DMA-BUF renderer off where it is known to draw nothing
// (the NVIDIA driver loaded and `display` an X11 display), unless the person set
// WEBKIT_DISABLE_DMABUF_RENDERER themselves.
void avoid_known_blank_renderers(GdkDisplay* display);

// What to do after a view's web process ended.
enum class AfterWebProcessEnded {
    reload,         // as before: it may have been a one-off
    reload_safely,  // again, with the plain renderer (no DMA-BUF, no compositing)
    give_up,        // the window shows why, with Quit, and loads nothing more
};

class RenderFallback {
  public:
    // Watches `view`: its ends, their reasons, and when a page of it has been up long enough
    // to count as shown. Before the shell connects its own handlers to `view`.
    void watch(WebKitWebView* view);

    // Counts the end of `view`'s web process; ends in a row without a page shown in between
    // are bounded.
    AfterWebProcessEnded web_process_ended(WebKitWebView* view);

  private:
    struct Watched {
        DeathCount deaths;
        int last_reason = 0;
        std::int64_t shown_since = 0;  // monotonic microseconds, 0 while no page is up
        std::optional<std::uint64_t> oom_kills;  // the memory cgroup's count at the last look
    };
    std::map<WebKitWebView*, Watched> views_;
};

}  // namespace rovu
