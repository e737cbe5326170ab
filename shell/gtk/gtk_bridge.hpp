#pragma once
// The page bridge on WebKitGTK: the script message channel with replies, the built-in
// functions, and events on their way to the pages. It lives on the main loop, except
// queue_event, which any thread may call.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "host/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/window_state.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

using CallReply = std::function<void(Result<OrderedJson>)>;
// Takes a page call (name, JSON arguments, calling window's label) and answers later through
// the reply, or declines it by returning false.
using CommandHandler = std::function<bool(AppHandle& app, std::string_view name, const Json& args,
                                          const std::string& window, CallReply reply)>;

class GtkBridge;
class GtkShell;

// One window and its page: where it is (window_state), which events that page has subscribed
// to (handler id to event name), and what its place keeps.
struct ShellWindow {
    GtkShell* shell = nullptr;
    GtkBridge* bridge = nullptr;
    WindowConfig config;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // The secret of the bridge script the current page got; a fresh one each time it opens.
    std::string secret;
    std::map<std::int64_t, std::string> subscriptions;

    // Changed only by make_move (window_moves), which makes the rest follow.
    Place place = Place::our_pages;
    // In Place::armed: the one address our pages may leave for.
    std::string armed;
    // From the hand-over on: the address and origin of the CLI's page.
    std::string cli_address;
    std::string cli_origin;
    // The GLib source that ends a hand-over that takes too long, while one is timed.
    unsigned handover_timer = 0;
    // WebKit's own drawing policy for the view, given back to pages of other origins; our own
    // pages are drawn without compositing (window_moves).
    int drawing_policy = 0;
    // The person's last click or key on the page, counted, and the count at which an address
    // was last handed to the desktop: one action hands over at most one address.
    std::uint64_t person_actions = 0;
    std::uint64_t action_handed_out = 0;
};
// By label.
using ShellWindows = std::map<std::string, std::unique_ptr<ShellWindow>>;

class GtkBridge {
  public:
    // `app` answers the commands; `context` gives the permission set; `windows` are the
    // windows events go to. All three outlive the bridge.
    GtkBridge(AppHandle& app, const AppContext& context, const ShellWindows& windows)
        : app_(app), context_(context), windows_(windows) {}
    GtkBridge(const GtkBridge&) = delete;
    GtkBridge& operator=(const GtkBridge&) = delete;

    // Set while the shell is built, before the first window exists.
    void on_command(CommandHandler handler) { command_handler_ = std::move(handler); }

    // Connects a new window's content manager to the bridge, once.
    void connect(ShellWindow& window);
    // Gives the window's content manager the message channel and a bridge script with a fresh
    // secret, for the application's own pages in the top frame only. Only the window's moves
    // open and close it (window_moves): it is open exactly where the place says so.
    void open(ShellWindow& window);
    // Takes the channel and the script away; only open() brings them back.
    void close(ShellWindow& window);

    // Queues `event` for the subscribed pages of every window, or of the window labelled
    // `target` only; delivered on the main loop in the order queued.
    void queue_event(const std::string& event, const Json& payload, std::string target);

  private:
    struct PendingEvent {
        std::string event;
        std::string script;
        std::string target;  // a window label, or empty for every window
    };

    void answer_call(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    Result<OrderedJson> run_built_in(ShellWindow& window, const BridgeCall& call);
    void deliver_pending_events();

    AppHandle& app_;
    const AppContext& context_;
    const ShellWindows& windows_;
    CommandHandler command_handler_;

    std::mutex events_mutex_;
    std::deque<PendingEvent> pending_events_;
};

}  // namespace rovu
