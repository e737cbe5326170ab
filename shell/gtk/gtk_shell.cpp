#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include "base/byte_path.hpp"
#include "base/trace.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/pages.hpp"

namespace rovu {
namespace {

gboolean quit_on_signal(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

// True when GLib will find a session bus without starting one: with no address to go on it
// may autolaunch a bus daemon, which would outlive us.
bool session_bus_reachable() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || !*runtime_dir) return false;
    gchar* socket = g_build_filename(runtime_dir, "bus", nullptr);
    GStatBuf info;
    const bool found = g_stat(socket, &info) == 0 && S_ISSOCK(info.st_mode);
    g_free(socket);
    return found;
}

// One copy at a time: on the session bus a second launch hands its activation to the first,
// which raises its window, and exits 0. Without a bus every launch runs on its own.
GApplicationFlags application_flags(bool bus) {
    return bus ? static_cast<GApplicationFlags>(0) : G_APPLICATION_NON_UNIQUE;
}

// Even a non-unique application asks GLib for the session bus as it registers, and with no
// address to go on GLib forks the launcher to autolaunch one: tens of milliseconds before the
// window shows, and where dbus-launch is installed a bus daemon that outlives us. An address
// GLib refuses at once, for the moment of the registration only, keeps it from looking.
void register_without_bus(GApplication* application) {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    g_application_register(application, nullptr, nullptr);
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

ShellBuilder::ShellBuilder() : shell_(new GtkShell()) {}

Result<std::unique_ptr<GtkShell>> ShellBuilder::build(AppContext context) {
    auto checked = check_app_context(context);
    if (!checked) return fail(checked.error());
    if (!g_application_id_is_valid(context.identity.app_id.c_str()))
        return fail("the application id " + context.identity.app_id + " is not valid");
    auto secret = make_bridge_secret();
    if (!secret) return fail(secret.error());

    // WM_CLASS is taken from the program name when the display opens.
    g_set_prgname(context.identity.program_name.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("cannot open the display") +
                    (display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
    }
    trace("display open");
    shell_->context_ = std::move(context);
    shell_->bridge_.set_secret(std::move(*secret));
    return std::move(shell_);
}

GtkShell::~GtkShell() {
    if (application_) g_object_unref(application_);
}

int GtkShell::run(EventCallback on_event) {
    on_event_ = std::move(on_event);
    const bool bus = session_bus_reachable();
    application_ = gtk_application_new(context_.identity.app_id.c_str(), application_flags(bus));
    g_signal_connect_swapped(application_, "activate",
                             G_CALLBACK(+[](GtkShell* self) { self->activate(); }), this);
    g_signal_connect_swapped(application_, "window-removed", G_CALLBACK(+[](GtkShell* self) {
                                 if (!gtk_application_get_windows(self->application_))
                                     self->notify(AppEvent::exit_requested);
                             }),
                             this);
    g_signal_connect_swapped(application_, "shutdown",
                             G_CALLBACK(+[](GtkShell* self) { self->notify(AppEvent::exit); }),
                             this);
    // SIGINT and SIGTERM end the loop like a closed window would, so the exit hook still runs.
    g_unix_signal_add(SIGINT, quit_on_signal, application_);
    g_unix_signal_add(SIGTERM, quit_on_signal, application_);
    if (!bus) register_without_bus(G_APPLICATION(application_));
    // The application takes nothing from its command line.
    return g_application_run(G_APPLICATION(application_), 0, nullptr);
}

void GtkShell::quit() {
    g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkShell*>(self);
            if (shell->application_) g_application_quit(G_APPLICATION(shell->application_));
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkShell::notify(AppEvent event) {
    if (on_event_) on_event_(*this, event);
}

void GtkShell::emit(const std::string& event, const Json& payload) {
    bridge_.queue_event(event, payload, std::string());
}

Result<std::filesystem::path> GtkShell::resource_dir() const {
    return resource_dir_beside_executable();
}

void GtkShell::activate() {
    if (activated_) {
        for (auto& [label, window] : windows_)
            if (window->widget) gtk_window_present(GTK_WINDOW(window->widget));
        return;
    }
    activated_ = true;
    trace("application activated");
    // Website data (storage, caches) lives under ~/.rovu with everything else we write.
    const std::string base = (home_dir() / ".rovu" / "webview").string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                        "base-cache-directory", (base + "/cache").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    trace("web context created", {}, 0, web_context_);
    g_object_unref(data);
    // Must happen before the first view exists.
    webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
    // One window showing one page at a time: no back-forward cache, and no memory cache for
    // pages that are served fresh each time anyway (ours from the executable, the CLI's with
    // no-store).
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(
        web_context_, std::string(APP_SCHEME).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            auto* shell = static_cast<GtkShell*>(self);
            serve_page(request,
                       shell->window_showing(webkit_uri_scheme_request_get_web_view(request)),
                       shell->context_.pages);
        },
        this, nullptr);
    for (const auto& config : context_.windows) create_window(config);
    notify(AppEvent::ready);
}

void GtkShell::create_window(const WindowConfig& config) {
    auto owned = std::make_unique<ShellWindow>();
    owned->bridge = &bridge_;
    owned->config = config;
    ShellWindow* w = owned.get();

    w->content = webkit_user_content_manager_new();
    bridge_.open(*w);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", w->content, nullptr));
    trace("web view created", {}, 0, w->view);
    // Our pages are still but for the waiting room's shimmer. On the compositing path every
    // frame of it composites the whole window again, which without a GPU takes about half a
    // core for as long as the road runs, from the very children it waits for; drawn the plain
    // way only the mark is painted again. The CLI's page gets WebKit's own policy back as the
    // window leaves our pages (GtkBridge::close).
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    w->drawing_policy = webkit_settings_get_hardware_acceleration_policy(settings);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                         return decide_policy(*static_cast<ShellWindow*>(data), decision, type);
                     }),
                     w);
    // A new page starts with no subscriptions of its own.
    g_signal_connect(w->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                             static_cast<ShellWindow*>(data)->subscriptions.clear();
                     }),
                     w);

    w->widget = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(w->widget), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->widget), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(w->widget), GTK_WIDGET(w->view));
    // Replies and events may still be on their way when the window goes; they must find
    // nothing to talk to rather than a freed view.
    g_signal_connect(w->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* window = static_cast<ShellWindow*>(data);
                         window->left_app = true;
                         window->view = nullptr;
                         window->widget = nullptr;
                         window->subscriptions.clear();
                     }),
                     w);

    const std::string start = std::string(APP_ORIGIN) + config.start_page;
    webkit_web_view_load_uri(w->view, start.c_str());
    gtk_widget_show_all(w->widget);
    gtk_window_present(GTK_WINDOW(w->widget));
    trace("window presented", {}, 0, w->widget);
    windows_[config.label] = std::move(owned);
}

ShellWindow* GtkShell::window_showing(WebKitWebView* view) {
    for (auto& [label, window] : windows_)
        if (window->view == view) return window.get();
    return nullptr;
}

}  // namespace rovu
