#include "shell/gtk/render_fallback.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "base/oom_kills.hpp"
#include "shell/gtk/page_notice.hpp"

namespace rovu {
namespace {

// A page counts as shown once it has finished loading and its web process has lived this much
// longer: a process that dies while drawing its first frames dies well within it, and a page
// that was in use and then crashed once starts the count afresh.
constexpr std::int64_t SHOWN_AFTER_US = 10 * G_USEC_PER_SEC;

void quit_application(GtkWidget* window) {
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
    if (application) g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
}

// A native message in place of a page that cannot be drawn: the reason and Quit.
void show_cannot_draw(GtkWidget* window, const std::string& reason) {
    // Not modal: closing the window still ends the application, as Quit does.
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "Rovu cannot show its window");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Rovu cannot show its window");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer w) {
                         gtk_widget_destroy(GTK_WIDGET(d));
                         quit_application(GTK_WIDGET(w));
                     }),
                     window);
    gtk_widget_show(dialog);
}

}  // namespace

RenderFallback::RenderFallback() : oom_kills_(own_oom_kills()) {}

void RenderFallback::page_loaded() {
    if (!shown_since_) shown_since_ = g_get_monotonic_time();
}

AfterDeath RenderFallback::web_process_ended(WebKitWebView* view, int reason) {
    const std::int64_t now = g_get_monotonic_time();
    const bool shown_long = shown_since_ && now - shown_since_ >= SHOWN_AFTER_US;
    // The kernel's out-of-memory killer leaves its mark in the cgroup's count, which WebKit
    // cannot see: to WebKit such a death is a crash.
    const std::optional<std::uint64_t> oom_kills = own_oom_kills();
    Death death;
    death.memory_limit = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    death.oom_killed = oom_kills && oom_kills_ && *oom_kills > *oom_kills_;
    death.drawn = shown_since_ != 0;
    oom_kills_ = oom_kills;
    shown_since_ = 0;
    const DeathCause cause = cause_of(death);
    const AfterDeath after = deaths_.next(cause, shown_long);
    if (after == AfterDeath::give_up) {
        GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
        if (gtk_widget_is_toplevel(window))
            show_cannot_draw(window, give_up_reason(cause, deaths_.in_a_row()));
        return after;
    }
    show_page_notice(view, reload_notice(cause, after));
    if (after == AfterDeath::reload) return after;
    // The plain renderer, as a setting of the view: without compositing WebKit shares no
    // DMA-BUF buffers either. The environment stays as it was: threads are running.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return AfterDeath::reload_safely;
}

}  // namespace rovu
