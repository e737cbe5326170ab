#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "base/byte_path.hpp"
#include "base/trace.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/cookie_jar.hpp"
#include "shell/gtk/desktop_citizen.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/find_bar.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/navigation.hpp"
#include "shell/gtk/page_notice.hpp"
#include "shell/gtk/pages.hpp"
#include "shell/gtk/script_dialogs.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/spell_checking.hpp"
#include "shell/gtk/webkit_folders.hpp"
#include "shell/gtk/window_close.hpp"
#include "shell/gtk/window_moves.hpp"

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
// registration only, keeps it from looking.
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
    before_webkit_starts(gdk_display_get_default());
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
        // whole run, and what it starts, from trying.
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
        for (auto& [label, window] : windows_)
            if (window->view && make_move(*window, Move::arm)) window->armed = address;
    });
}

void GtkShell::reopen_start_page() {
    on_main_loop([this] {
        for (auto& [label, window] : windows_)
            if (window->view) return_to_start_page(*window);
    });
}

void GtkShell::return_to_start_page(ShellWindow& window) {
    // decide_policy gives the start page its fresh bridge when this load comes by.
    make_move(window, Move::bring_back);
    webkit_web_view_load_uri(window.view, start_page_address(window).c_str());
}

void GtkShell::web_process_ended(ShellWindow& window) {
    if (!window.view) return;
    const AfterWebProcessEnded next = render_fallback_.web_process_ended(window.view);
    if (next == AfterWebProcessEnded::give_up) return;
    if (next == AfterWebProcessEnded::reload_safely)
        window.drawing_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    switch (window.place) {
        case Place::handing_over:
        case Place::landing:
        case Place::cli_page: {
            // The CLI's page is loaded again where it was, or where it began.
            const char* current = webkit_web_view_get_uri(window.view);
            const bool within_cli = current && origin_of(current) == window.cli_origin;
            webkit_web_view_load_uri(window.view,
                                     within_cli ? current : window.cli_address.c_str());
            return;
        }
        case Place::stranded:
            // The run is ending; its end brings the window back.
            return;
        default:
            // Our pages start over: with a run open, start_connect answers its address again.
            return return_to_start_page(window);
    }
}

void GtkShell::fail_handover(ShellWindow& window, const std::string& address,
                             const std::string& error) {
    if (!make_move(window, Move::fail_handover)) return;
    // What is still loading is not waited for; the page stays as it was until the window is
    // brought back.
    if (window.view) webkit_web_view_stop_loading(window.view);
    if (on_handover_failed_) on_handover_failed_(*this, address, error);
}

void GtkShell::activate() {
    if (activated_) {
        for (auto& [label, window] : windows_)
            if (window->widget) gtk_window_present(GTK_WINDOW(window->widget));
        return;
    }
    activated_ = true;
    trace("application activated");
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
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    if (folders.website_data) keep_cookies(web_context_, *folders.website_data);
    adapt_web_context(web_context_);
    check_spelling(web_context_);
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
    join_desktop(application_, context_.identity);
    for (const auto& config : context_.windows) create_window(config);
    notify(AppEvent::ready);
}

void GtkShell::create_window(const WindowConfig& config) {
    auto owned = std::make_unique<ShellWindow>();
    owned->shell = this;
    owned->bridge = &bridge_;
    owned->config = config;
    ShellWindow* w = owned.get();

    w->content = webkit_user_content_manager_new();
    bridge_.connect(*w);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                           "user-content-manager", w->content, nullptr));
    trace("web view created", {}, 0, w->view);
    // How the page is drawn follows the window's place (window_moves); WebKit's own policy
    // is what pages other than ours get.
    w->drawing_policy =
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(w->view));
    enter_first_place(*w);
    render_fallback_.watch(w->view);
    watch_view(*w);
    // The web process starts with the first load and is the longest step before the page
    // shows: it starts now, and the window is built while it does.
    const std::string start = std::string(APP_ORIGIN) + config.start_page;
    webkit_web_view_load_uri(w->view, start.c_str());

    w->widget = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(w->widget), config.title.c_str());
    dress_window(w->widget, w->view, config, context_.identity);
    gtk_window_set_default_size(GTK_WINDOW(w->widget), config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // Under the header bar: the find bar, a word about a reloaded page, then the page.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(column), make_find_bar(w->view));
    gtk_container_add(GTK_CONTAINER(column), make_page_notice(w->view));
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->widget), column);
    answer_script_dialogs(w->view, context_.identity.product_name, close_question_hooks(w->widget));
    ask_page_before_close(w->widget, w->view, [w] { return w->place == Place::cli_page; });
    // Replies and events may still be on their way when the window goes; they must find
    // nothing to talk to rather than a freed view.
    g_signal_connect(w->widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* window = static_cast<ShellWindow*>(data);
                         window->view = nullptr;
                         window->widget = nullptr;
                         make_move(*window, Move::close);
                     }),
                     w);

    gtk_widget_show_all(w->widget);
    gtk_window_present(GTK_WINDOW(w->widget));
    trace("window presented", {}, 0, w->widget);
    windows_[config.label] = std::move(owned);
}

void GtkShell::watch_view(ShellWindow& window) {
    ShellWindow* w = &window;
    g_signal_connect(w->view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                         return decide_policy(*static_cast<ShellWindow*>(data), decision, type);
                     }),
                     w);
    g_signal_connect(w->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* shown = static_cast<ShellWindow*>(data);
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             // A new page starts with no subscriptions of its own.
                             shown->subscriptions.clear();
                             make_move(*shown, Move::answered);
                         }
                         if (event == WEBKIT_LOAD_FINISHED) make_move(*shown, Move::loaded);
                     }),
                     w);
    // The hand-over's load failing means the CLI's page is not there: the run ends and the
    // window comes back to the waiting room, which says so. A load we cancelled ourselves
    // (going back, a new load) is no failure.
    g_signal_connect(
        w->view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error,
                       gpointer data) -> gboolean {
            auto* shown = static_cast<ShellWindow*>(data);
            if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
                return FALSE;
            if (shown->place != Place::handing_over && shown->place != Place::landing) return FALSE;
            shown->shell->fail_handover(*shown, address ? address : shown->cli_address,
                                        error ? error->message : "");
            return TRUE;
        }),
        w);
    g_signal_connect(
        w->view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            auto* shown = static_cast<ShellWindow*>(data);
            shown->shell->web_process_ended(*shown);
        }),
        w);
    // window.open() from a click comes here rather than to decide-policy: on the CLI's page
    // it goes to the browser too, and no second window opens anywhere.
    g_signal_connect(w->view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action,
                                    gpointer data) -> GtkWidget* {
                         decide_new_window(*static_cast<ShellWindow*>(data), action);
                         return nullptr;
                     }),
                     w);
    // What a page opens belongs to the person's last click or key (navigation.hpp). Counted
    // before WebKit passes the event to the page.
    for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
        g_signal_connect_swapped(w->view, input, G_CALLBACK(+[](ShellWindow* shown) -> gboolean {
                                     note_person_action(*shown);
                                     return FALSE;
                                 }),
                                 w);
    // WebKit's menu stays, without the entries that would take the page somewhere: a reload
    // of the waiting room would start its work over beside the work still running.
    g_signal_connect(
        w->view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) -> gboolean { return strip_navigation_entries(menu); }),
        nullptr);
}

ShellWindow* GtkShell::window_showing(WebKitWebView* view) {
    for (auto& [label, window] : windows_)
        if (window->view == view) return window.get();
    return nullptr;
}

}  // namespace rovu
