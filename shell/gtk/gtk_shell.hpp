#pragma once
// The desktop webview shell on GTK 3 + WebKitGTK: the application, its web context and its
// windows. One window, from creation to close, is app_window; the page bridge and events are
// gtk_bridge; serving our pages is pages. No GTK header is included here.
#include <functional>
#include <memory>
#include <string>

#include "host/app_handle.hpp"
#include "shell/app_context.hpp"
#include "shell/app_event.hpp"
#include "shell/gtk/gtk_bridge.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/webkit_folders.hpp"
#include "shell/page_zoom.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

using EventCallback = std::function<void(AppHandle& app, AppEvent event)>;
// The window could not load the CLI's page at `address` when it was handed over; `error` is
// WebKit's description. Called on the main loop.
using HandoverFailed =
    std::function<void(AppHandle& app, const std::string& address, const std::string& error)>;

class GtkShell final : public AppHandle {
  public:
    ~GtkShell() override;

    void emit(const std::string& event, const Json& payload) override;
    Result<std::filesystem::path> resource_dir() const override;
    void arm_handover(const std::string& address) override;
    void reopen_start_page() override;
    ManagedState& state() override { return state_; }
    TaskRuntime& tasks() override { return tasks_; }

    // Runs the event loop on this thread until the application quits; `on_event` hears
    // every application event. Returns the process's exit status.
    int run(EventCallback on_event);

    // Ends the event loop the normal way, from any thread.
    void quit();

  private:
    friend class ShellBuilder;

    GtkShell() = default;

    // On the main loop.
    void activate();
    void create_web_context();
    void notify(AppEvent event);
    ShellWindow* window_showing(WebKitWebView* view);

    AppContext context_;
    EventCallback on_event_;
    HandoverFailed on_handover_failed_;
    ManagedState state_;
    TaskRuntime tasks_;

    GtkApplication* application_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    ShellWindows windows_;
    bool activated_ = false;
    SessionBus session_bus_ = SessionBus::absent;
    SandboxLeftovers sandbox_leftovers_;
    ZoomKeeper zoom_keeper_{zoom_file()};

    GtkBridge bridge_{*this, context_, windows_};
};

// Collects what the shell is built with: the session bus choose_session_bus made (before any
// thread started), managed state and the command handler, then the context.
class ShellBuilder {
  public:
    explicit ShellBuilder(SessionBus bus);
    ManagedState& state() { return shell_->state(); }
    void on_command(CommandHandler handler) { shell_->bridge_.on_command(std::move(handler)); }
    void on_handover_failed(HandoverFailed handler) {
        shell_->on_handover_failed_ = std::move(handler);
    }
    // Checks the context and opens the display; no window exists until run().
    Result<std::unique_ptr<GtkShell>> build(AppContext context);

  private:
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace rovu
