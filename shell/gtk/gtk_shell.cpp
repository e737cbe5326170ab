#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "base/trace.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/app_actions.hpp"
#include "shell/gtk/app_window.hpp"
#include "shell/gtk/desktop_settings.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/pages.hpp"
#include "shell/gtk/render_fallback.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/web_memory.hpp"
#include "shell/gtk/webkit_folders.hpp"
#include "shell/resource_dir.hpp"

namespace rovu {
namespace {

gboolean quit_on_signal(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

// One copy at a time: on the session bus a second launch hands its activation to the first,
// which raises its window, and exits 0. Without a bus every launch runs on its own.
GApplicationFlags application_flags(bool bus) {
    return bus ? static_cast<GApplicationFlags>(0) : G_APPLICATION_NON_UNIQUE;
}

// Even a non-unique application asks GLib for the session bus as it registers, and with no
// address to go on GLib starts dbus-launch to autolaunch one: a fork of the whole launcher
// before the window shows and, where dbus-launch is installed, a bus daemon that outlives us;
// with a mute bus, it waits on it. An address GLib refuses at once, for the moment of the
// registration only, keeps it from looking. Hazard: g_setenv is not thread-safe, and the
// task runtime's workers and the lifeline's thread are running by now.
void register_without_bus(GApplication* application) {
    const gchar* had = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string before = had ? had : "";
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    g_application_register(application, nullptr, nullptr);
    if (had)
        g_setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), TRUE);
    else
        g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

ShellBuilder::ShellBuilder() : shell_(new GtkShell()) {}

Result<std::unique_ptr<GtkShell>> ShellBuilder::build(AppContext context) {
    auto checked = check_app_context(context);
    if (!checked) return fail(checked.error());
    if (!g_application_id_is_valid(context.identity.app_id.c_str()))
        return fail("the application id " + context.identity.app_id + " is not valid");
    // Every page gets a fresh secret for its bridge; a kernel that cannot give one now would
    // leave the window without a working bridge.
    if (auto secret = make_bridge_secret(); !secret) return fail(secret.error());

    // WM_CLASS is taken from the program name when the display opens.
    g_set_prgname(context.identity.program_name.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("cannot open the display") +
                    (display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
    }
    trace("display open");
    avoid_known_blank_renderers(gdk_display_get_default());
    shell_->context_ = std::move(context);
    return std::move(shell_);
}

GtkShell::~GtkShell() {
    if (application_) g_object_unref(application_);
}

int GtkShell::run(EventCallback on_event) {
    on_event_ = std::move(on_event);
    const SessionBus session_bus = probe_session_bus();
    const bool bus = session_bus == SessionBus::answers;
    if (session_bus == SessionBus::mute) {
        std::fprintf(stderr,
                     "rovu: the session bus did not answer within %lld ms; running as a lone "
                     "copy of Rovu, which a second launch cannot find\n",
                     static_cast<long long>(SESSION_BUS_LIMIT.count()));
        // Not only the registration would wait on it: WebKit's sandbox starts a bus proxy and
        // waits for it before the first page. An address GLib refuses at once keeps the
        // whole run, and what it starts, from trying. Hazard: g_setenv is not thread-safe, and
        // the task runtime's workers and the lifeline's thread are running by now.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    }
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

void GtkShell::arm_handover(const std::string& address) {
    on_main_loop([this, address] {
        for (auto& [label, window] : windows_) arm_window(*window, address);
    });
}

void GtkShell::reopen_start_page() {
    on_main_loop([this] {
        for (auto& [label, window] : windows_) bring_back(*window);
    });
}

void GtkShell::activate() {
    if (activated_) {
        for (auto& [label, window] : windows_)
            if (window->widget) gtk_window_present(GTK_WINDOW(window->widget));
        return;
    }
    activated_ = true;
    trace("application activated");
    create_web_context();
    install_app_actions(application_, context_.identity);
    follow_desktop_style(G_APPLICATION(application_));
    for (const auto& config : context_.windows) {
        windows_[config.label] = open_window({
            .application = application_,
            .web_context = web_context_,
            .bridge = &bridge_,
            .config = &config,
            .identity = &context_.identity,
            .on_handover_failed =
                [this](const std::string& address, const std::string& error) {
                    if (on_handover_failed_) on_handover_failed_(*this, address, error);
                },
        });
    }
    notify(AppEvent::ready);
}

void GtkShell::create_web_context() {
    // Website data (storage, caches) lives under ~/.rovu with everything else we write, or
    // in memory where that folder cannot be ours.
    const WebKitFolders folders = webkit_folders();
    WebKitWebsiteDataManager* data = nullptr;
    if (folders.website_data) {
        const std::string base = folders.website_data->string();
        data = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                               "base-cache-directory", (base + "/cache").c_str(),
                                               nullptr);
    } else {
        data = webkit_website_data_manager_new_ephemeral();
    }
    web_context_ = web_context_returning_memory(data);
    use_locale_languages(web_context_);
    keep_loopback_off_proxies(data);
    trace("web context created", {}, 0, web_context_);
    g_object_unref(data);
    // Must happen before the first view exists. A HOME that is a file leaves the sandbox
    // nothing to be built from: rather than no window at all, the window without it, showing
    // our own pages and the CLI's page on this computer.
    webkit_web_context_set_sandbox_enabled(web_context_, folders.sandbox);
    // One window showing one page at a time: no back-forward cache, and no memory cache for
    // pages that are served fresh each time anyway (ours from the executable, the CLI's with
    // no-store).
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    refuse_downloads(web_context_);
    webkit_web_context_register_uri_scheme(
        web_context_, std::string(APP_SCHEME).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            auto* shell = static_cast<GtkShell*>(self);
            serve_page(request,
                       shell->window_showing(webkit_uri_scheme_request_get_web_view(request)),
                       shell->context_.pages, shell->context_.content_security_policy);
        },
        this, nullptr);
}

ShellWindow* GtkShell::window_showing(WebKitWebView* view) {
    for (auto& [label, window] : windows_)
        if (window->view == view) return window.get();
    return nullptr;
}

}  // namespace rovu
