#include "shell/gtk/screen_fit.hpp"

#include <gtk/gtk.h>

namespace rovu {
namespace {

// Without GDK's X11 header: the backend's type says which display it is.
bool is_x11(GdkDisplay* display) {
    return display && g_str_equal(G_OBJECT_TYPE_NAME(display), "GdkX11Display");
}

}  // namespace

WindowFit fit_to_screen(GtkWidget* window, GtkWidget* header_bar, Size page, Size min_page) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {page, min_page, false};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // The header bar's height is known before it is shown: its natural size.
    int header_height = 0;
    gtk_widget_get_preferred_height(header_bar, nullptr, &header_height);
    return fit_window(page, min_page, {0, header_height}, {area.width, area.height},
                      is_x11(display));
}

}  // namespace rovu
