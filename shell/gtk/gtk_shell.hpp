#pragma once
// The desktop webview shell on GTK 3 + WebKitGTK: one application, its windows, the page
// bridge, the embedded pages and events. Everything GTK stays behind this header.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/app_event.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge_call.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

using CallReply = std::function<void(Result<OrderedJson>)>;
// Takes a page call (name, JSON arguments, calling window's label) and answers later through
// the reply, or declines it by returning false.
using CommandHandler = std::function<bool(AppHandle& app, std::string_view name, const Json& args,
                                          const std::string& window, CallReply reply)>;
using EventCallback = std::function<void(AppHandle& app, AppEvent event)>;

class GtkShell final : public AppHandle {
  public:
    ~GtkShell() override;

    void emit(const std::string& event, const Json& payload) override;
    Result<std::filesystem::path> resource_dir() const override;
    ManagedState& state() override { return state_; }
    TaskRuntime& tasks() override { return tasks_; }

    // Runs the event loop on this thread until the application quits; `on_event` hears
    // every application event. Returns the process's exit status.
    int run(EventCallback on_event);

    // Ends the event loop the normal way, from any thread.
    void quit();

  private:
    friend class ShellBuilder;

    // One window and its page: whether the page is still the application's own, and which
    // events that page has subscribed to (handler id to event name).
    struct Window {
        GtkShell* shell = nullptr;
        WindowConfig config;
        GtkWidget* widget = nullptr;
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* content = nullptr;
        bool left_app = false;
        std::map<std::int64_t, std::string> subscriptions;
    };
    struct PendingEvent {
        std::string event;
        std::string script;
        std::string target;  // a window label, or empty for every window
    };

    GtkShell() = default;

    // On the main loop.
    void activate();
    void create_window(const WindowConfig& config);
    void queue_event(const std::string& event, const Json& payload, std::string target);
    void deliver_pending_events();
    void notify(AppEvent event);

    // Main-loop handlers, each in the file of its name.
    void serve_page(WebKitURISchemeRequest* request);
    bool decide_policy(Window& window, WebKitPolicyDecision* decision, int type);
    void answer_call(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
    Result<OrderedJson> run_built_in(Window& window, const BridgeCall& call);
    void close_bridge(Window& window);
    Window* window_showing(WebKitWebView* view);

    AppContext context_;
    std::string secret_;
    CommandHandler command_handler_;
    EventCallback on_event_;
    ManagedState state_;
    TaskRuntime tasks_;

    GtkApplication* application_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>> windows_;
    bool activated_ = false;

    std::mutex events_mutex_;
    std::deque<PendingEvent> pending_events_;
};

// Collects what the shell is built with: managed state and the command handler first, then
// the context.
class ShellBuilder {
  public:
    ShellBuilder();
    ManagedState& state() { return shell_->state(); }
    void on_command(CommandHandler handler) { shell_->command_handler_ = std::move(handler); }
    // Checks the context and opens the display; no window exists until run().
    Result<std::unique_ptr<GtkShell>> build(AppContext context);

  private:
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace rovu
