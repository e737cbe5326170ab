#include "shell/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "base/byte_path.hpp"
#include "base/trace.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/activation.hpp"
#include "shell/gtk/app_actions.hpp"
#include "shell/gtk/app_window.hpp"
#include "shell/gtk/cookie_jar.hpp"
#include "shell/gtk/desktop_settings.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/pages.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/gtk/spell_checking.hpp"
#include "shell/gtk/start_failure.hpp"
#include "shell/gtk/web_memory.hpp"
#include "shell/gtk/webkit_folders.hpp"
#include "shell/resource_dir.hpp"
#include "shell/web_sandbox.hpp"

namespace rovu {
namespace {

// How long the end of the application waits for the zoom level to be written.
constexpr std::chrono::seconds ZOOM_FLUSH_LIMIT{2};

gboolean quit_on_signal(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

// One copy at a time: on the session bus a second launch hands its activation to the first,
// which raises its window, and exits 0. Without a bus every launch runs on its own.
GApplicationFlags application_flags(bool bus) {
    return bus ? static_cast<GApplicationFlags>(0) : G_APPLICATION_NON_UNIQUE;
}

// Asked of bwrap itself, bounded; when it refuses, standard error says what is off and why.
bool sandbox_can_be_built() {
    const auto refusal = web_sandbox_refusal();
    trace("web sandbox checked");
    if (!refusal) return true;
    const std::string executable = running_executable();
    const std::string notice =
        sandbox_off_notice(*refusal, executable, installed_apparmor_profile(executable));
    std::fprintf(stderr, "%s\n", notice.c_str());
    return false;
}

}  // namespace

ShellBuilder::ShellBuilder(SessionBus bus) : shell_(new GtkShell()) {
    shell_->session_bus_ = bus;
}

Result<std::unique_ptr<GtkShell>> ShellBuilder::build(AppContext context) {
    auto checked = check_app_context(context);
    if (!checked) return fail(checked.error());
    if (!g_application_id_is_valid(context.identity.app_id.c_str()))
        return fail("the application id " + context.identity.app_id + " is not valid");
    // Every page gets a fresh secret for its bridge; a kernel that cannot give one now would
    // leave the window without a working bridge.
    if (auto secret = make_bridge_secret(); !secret) return fail(secret.error());

    // Before GTK opens the display: what WebKit's sandbox will leave is told from what was
    // there before.
    shell_->sandbox_leftovers_.notice();
    // The Wayland app_id is the program name, and so are both halves of X11's WM_CLASS once
    // the class is set too: opening the display sets it to the name with a capital first
    // letter, and windows take it as they are made.
    g_set_prgname(context.identity.program_name.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    keep_activation_token();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("cannot open the display") +
                    (display ? std::string(" ") + display : std::string(" (DISPLAY is not set)")));
    }
    trace("display open");
    gdk_set_program_class(context.identity.program_name.c_str());
    use_activation_token(gdk_display_get_default());
    // From here on a failure of WebKit's start is shown, not only written.
    show_fatal_start_errors();
    shell_->context_ = std::move(context);
    return std::move(shell_);
}

GtkShell::~GtkShell() {
    if (application_) g_object_unref(application_);
}

int GtkShell::run(EventCallback on_event) {
    on_event_ = std::move(on_event);
    const bool bus = session_bus_ == SessionBus::answers;
    if (session_bus_ == SessionBus::mute)
        std::fprintf(stderr,
                     "rovu: the session bus did not answer within %lld ms; running as a lone "
                     "copy of Rovu, which a second launch cannot find\n",
                     static_cast<long long>(SESSION_BUS_LIMIT.count()));
    application_ =
        application_with_activation(context_.identity.app_id.c_str(), application_flags(bus));
    g_signal_connect_swapped(application_, "activate",
                             G_CALLBACK(+[](GtkShell* self) { self->activate(); }), this);
    g_signal_connect_swapped(application_, "window-removed", G_CALLBACK(+[](GtkShell* self) {
                                 if (!gtk_application_get_windows(self->application_))
                                     self->notify(AppEvent::exit_requested);
                             }),
                             this);
    g_signal_connect_swapped(application_, "shutdown", G_CALLBACK(+[](GtkShell* self) {
                                 self->notify(AppEvent::exit);
                                 self->sandbox_leftovers_.remove();
                                 // The last zoom step is kept, unless the home takes long.
                                 self->zoom_keeper_.flush(ZOOM_FLUSH_LIMIT);
                             }),
                             this);
    // SIGINT and SIGTERM end the loop like a closed window would, so the exit hook still runs.
    g_unix_signal_add(SIGINT, quit_on_signal, application_);
    g_unix_signal_add(SIGTERM, quit_on_signal, application_);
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
            .zoom_keeper = &zoom_keeper_,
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
    // Website data (cookies, storage, caches) lives under ~/.rovu with everything else we write, or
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
    // Cookies on disk beside the rest, so that a page's sign-in outlives the run.
    if (folders.website_data) keep_cookies(web_context_, *folders.website_data);
    use_locale_languages(web_context_);
    check_spelling(web_context_);
    keep_loopback_off_proxies(data);
    trace("web context created", {}, 0, web_context_);
    g_object_unref(data);
    // Must happen before the first view exists. A HOME that is a file leaves the sandbox
    // nothing to be built from, and so does a system that refuses bwrap its namespaces (as
    // Ubuntu's AppArmor does): rather than no window at all, the window without it, showing
    // our own pages and the CLI's page on this computer.
    webkit_web_context_set_sandbox_enabled(web_context_, folders.sandbox && sandbox_can_be_built());
    if (folders.sandbox_refused_by)
        std::fprintf(stderr,
                     "rovu: WebKit's sandbox is off: the runtime folder %s cannot hold its "
                     "sockets (the path is not UTF-8 or is too long); set XDG_RUNTIME_DIR to a "
                     "short folder of your own to have it\n",
                     display_path(*folders.sandbox_refused_by).c_str());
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
