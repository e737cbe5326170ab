#pragma once
// What the shell keeps of one window and its page: where it is (window_state), which events
// its page has subscribed to, what its place keeps, and the GTK and WebKit objects it is made
// of. app_window creates it and changes its place; the bridge, the page server and the
// navigation reading only read it. No GTK header is included here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/gtk/render_fallback.hpp"
#include "shell/gtk/window_state.hpp"

typedef struct _GtkMenuButton GtkMenuButton;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

class GtkBridge;
class ZoomKeeper;

// The hand-over to the CLI's page at `address` cannot complete; `error` says why. On the main
// loop.
using WindowHandoverFailed =
    std::function<void(const std::string& address, const std::string& error)>;

struct ShellWindow {
    GtkBridge* bridge = nullptr;
    WindowConfig config;
    GtkWidget* widget = nullptr;    // the GtkApplicationWindow; null once destroyed
    WebKitWebView* view = nullptr;  // null once the window is destroyed
    WebKitUserContentManager* content = nullptr;
    GtkMenuButton* menu = nullptr;      // the primary menu's button in the header bar
    ZoomKeeper* zoom_keeper = nullptr;  // keeps the page's zoom for the next launch
    WindowHandoverFailed on_handover_failed;

    // The secret of the bridge script the current page got; a fresh one each time it opens.
    std::string secret;
    // Handler id to event name.
    std::map<std::int64_t, std::string> subscriptions;

    // Changed only by app_window's make_move, which makes the rest follow.
    Place place = Place::our_pages;
    // In Place::armed: the one address our pages may leave for.
    std::string armed;
    // From the hand-over on: the address and origin of the CLI's page.
    std::string cli_address;
    std::string cli_origin;
    // The GLib source that ends a hand-over that takes too long, while one is timed.
    unsigned handover_timer = 0;
    // WebKit's own drawing policy for the view, given back to pages of other origins; our own
    // pages are drawn without compositing.
    int drawing_policy = 0;
    // The person's last click or key on the page, counted, and the count at which an address
    // was last handed to the desktop: one action hands over at most one address.
    std::uint64_t person_actions = 0;
    std::uint64_t action_handed_out = 0;

    // The web process's ends in a row, for a window that never stays blank.
    RenderFallback render_fallback;
    // A touchpad's smooth scrolling with Ctrl, gathered until it makes a whole zoom step.
    double zoom_scroll = 0;
};
// By label.
using ShellWindows = std::map<std::string, std::unique_ptr<ShellWindow>>;

}  // namespace rovu
