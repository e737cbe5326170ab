#pragma once
// The desktop webview shell on GTK 3 + WebKitGTK: the application and its windows. The page
// bridge and events are in gtk_bridge, page serving and the navigation policy in pages.
// No GTK header is included here.
#include <functional>
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/app_event.hpp"
#include "shell/app_handle.hpp"
#include "shell/gtk/gtk_bridge.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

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

    GtkShell() = default;

    // On the main loop.
    void activate();
    void create_window(const WindowConfig& config);
    void notify(AppEvent event);
    ShellWindow* window_showing(WebKitWebView* view);

    AppContext context_;
    EventCallback on_event_;
    ManagedState state_;
    TaskRuntime tasks_;

    GtkApplication* application_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    ShellWindows windows_;
    bool activated_ = false;

    GtkBridge bridge_{*this, context_, windows_};
};

// Collects what the shell is built with: managed state and the command handler first, then
// the context.
class ShellBuilder {
  public:
    ShellBuilder();
    ManagedState& state() { return shell_->state(); }
    void on_command(CommandHandler handler) { shell_->bridge_.on_command(std::move(handler)); }
    // Checks the context and opens the display; no window exists until run().
    Result<std::unique_ptr<GtkShell>> build(AppContext context);

  private:
    std::unique_ptr<GtkShell> shell_;
};

}  // namespace rovu
