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
#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"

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

// One window and its page: whether the page is still the application's own, which events
// that page has subscribed to (handler id to event name), and where it may go.
struct ShellWindow {
    GtkShell* shell = nullptr;
    GtkBridge* bridge = nullptr;
    WindowConfig config;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // The secret of the bridge script the current page got; a fresh one each time it opens.
    std::string secret;
    bool bridge_open = false;
    bool left_app = false;
    std::map<std::int64_t, std::string> subscriptions;

    // While on the application's pages: the one address they may leave for.
    std::optional<std::string> handover;
    // Once handed over: the address and origin of the CLI's page, and whether that first load
    // is still under way (its failure ends the run).
    std::string cli_address;
    std::string cli_origin;
    bool handover_loading = false;
    // The native side is bringing the window back to its start page.
    bool returning = false;
    // WebKit's own drawing policy for the view, given back to pages of other origins; our own
    // pages are drawn without compositing (GtkShell::create_window).
    int drawing_policy = 0;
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
    // secret, for the application's own pages in the top frame only. A bridge already open
    // is closed first: whatever held the old secret holds nothing now.
    void open(ShellWindow& window);
    // Takes the channel and the script away and forgets the page's subscriptions; only
    // open() brings them back.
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
