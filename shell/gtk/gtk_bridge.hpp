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

#include "host/app_handle.hpp"
#include "shell/app_context.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/shell_window.hpp"

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace rovu {

using CallReply = std::function<void(Result<OrderedJson>)>;
// Takes a page call (name, JSON arguments, calling window's label) and answers later through
// the reply, or declines it by returning false.
using CommandHandler = std::function<bool(AppHandle& app, std::string_view name, const Json& args,
                                          const std::string& window, CallReply reply)>;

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

    // The signal a window's content manager carries the page's calls on ("...::<channel>").
    static std::string call_signal();
    // Answers a page's call that came on `window`'s channel: refused, run as a built-in, or
    // handed to the command handler, whose reply settles the page's promise later.
    void answer_call(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);

    // Gives the window's content manager the message channel and a bridge script with a fresh
    // secret, for the application's own pages in the top frame only. Only the window's moves
    // open and close it (app_window): it is open exactly where the place says so.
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
