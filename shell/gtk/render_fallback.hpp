#pragma once
// Never a blank window. Some graphics stacks leave WebKit's view empty: its DMA-BUF renderer
// with NVIDIA's driver under X11, or a web process that dies as it starts drawing. Known
// cases are avoided before WebKit starts; otherwise a web process that keeps dying is given
// one more try, then one with the plain renderer, and then the window says so natively.
#include <cstdint>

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

// One window's count of its web process's ends. app_window tells it when a page has
// loaded and when the web process ended.
class RenderFallback {
  public:
    // A page of the view finished loading: it counts as shown once it has stayed up a while.
    void page_loaded();

    // Counts the end of `view`'s web process (`reason`: WebKit's termination reason); ends in
    // a row without a page shown in between are bounded. At the third, the window shows why.
    AfterWebProcessEnded web_process_ended(WebKitWebView* view, int reason);

  private:
    int ends_in_a_row_ = 0;
    std::int64_t shown_since_ = 0;  // monotonic microseconds, 0 while no page is up
};

}  // namespace rovu
