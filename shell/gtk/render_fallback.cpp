#include "shell/gtk/render_fallback.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>

namespace rovu {
namespace {

// A page counts as shown once it has finished loading and its web process has lived this much
// longer: a process that dies while drawing its first frames dies well within it, and a page
// that was in use and then crashed once starts the count afresh.
constexpr std::int64_t SHOWN_AFTER_US = 10 * G_USEC_PER_SEC;

bool nvidia_driver_loaded() {
    return ::access("/sys/module/nvidia", F_OK) == 0 ||
           ::access("/proc/driver/nvidia/version", F_OK) == 0;
}

// Without GDK's X11 header: the backend's type says which display it is.
bool is_x11(GdkDisplay* display) {
    return display && g_str_equal(G_OBJECT_TYPE_NAME(display), "GdkX11Display");
}

std::string reason_text(int reason, int ends) {
    const char* what = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                       : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was stopped"
                                                                          : "crashed";
    return "The part of Rovu that draws the page (WebKit's web process) " + std::string(what) +
           " " + std::to_string(ends) +
           " times in a row, the last time with the plain renderer. Your graphics driver may "
           "not work with WebKit; updating it, or starting Rovu with "
           "WEBKIT_DISABLE_COMPOSITING_MODE=1, may help.";
}

void quit_application(GtkWidget* window) {
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
    if (application) g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
}

// A native message in place of a page that cannot be drawn: the reason and Quit.
void show_cannot_draw(GtkWidget* window, int reason, int ends) {
    // Not modal: closing the window still ends the application, as Quit does.
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "Rovu cannot show its window");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             reason_text(reason, ends).c_str());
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

void avoid_known_blank_renderers(GdkDisplay* display) {
    if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    if (nvidia_driver_loaded() && is_x11(display))
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

void RenderFallback::page_loaded() {
    if (!shown_since_) shown_since_ = g_get_monotonic_time();
}

AfterWebProcessEnded RenderFallback::web_process_ended(WebKitWebView* view, int reason) {
    const std::int64_t now = g_get_monotonic_time();
    if (shown_since_ && now - shown_since_ >= SHOWN_AFTER_US) ends_in_a_row_ = 0;
    shown_since_ = 0;
    ++ends_in_a_row_;
    if (ends_in_a_row_ == 1) return AfterWebProcessEnded::reload;
    if (ends_in_a_row_ == 2) {
        // Read as WebKit starts its next renderer (a value the person set stands); compositing
        // goes with the view's policy. Hazard: g_setenv is not thread-safe, and by now the
        // task runtime's workers, GLib's and WebKit's threads and children starting may read
        // the environment while it changes.
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        return AfterWebProcessEnded::reload_safely;
    }
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (gtk_widget_is_toplevel(window)) show_cannot_draw(window, reason, ends_in_a_row_);
    return AfterWebProcessEnded::give_up;
}

}  // namespace rovu
