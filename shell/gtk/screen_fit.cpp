#include "shell/gtk/screen_fit.hpp"

#include <gtk/gtk.h>

namespace rovu {
namespace {

// Without GDK's X11 header: the backend's type says which display it is.
bool is_x11(GdkDisplay* display) {
    return display && g_str_equal(G_OBJECT_TYPE_NAME(display), "GdkX11Display");
}

// GNOME lays monitors out in the screen's pixels unless fractional scaling is on, and GTK 3
// then takes the monitor's pixels for its logical size: at scale 2 a 1920x1080 panel, which
// shows 960x540 of a window, is said to be 1920x1080. Mutter says which layout it uses.
bool mutter_lays_out_in_pixels(GApplication* application) {
    GDBusConnection* bus = application ? g_application_get_dbus_connection(application) : nullptr;
    if (!bus) return false;
    GVariant* state = g_dbus_connection_call_sync(
        bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
        "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (!state) return false;
    bool physical = false;
    if (g_variant_is_of_type(state, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(state) == 4) {
        GVariant* properties = g_variant_get_child_value(state, 3);
        guint32 mode = 0;
        // 1: logical, 2: physical (mutter's MetaLogicalMonitorLayoutMode).
        if (g_variant_lookup(properties, "layout-mode", "u", &mode)) physical = mode == 2;
        g_variant_unref(properties);
    }
    g_variant_unref(state);
    return physical;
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
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (!is_x11(display) && scale > 1 &&
        mutter_lays_out_in_pixels(G_APPLICATION(gtk_window_get_application(GTK_WINDOW(window))))) {
        area.width /= scale;
        area.height /= scale;
    }
    // The header bar's height is known before it is shown: its natural size.
    int header_height = 0;
    gtk_widget_get_preferred_height(header_bar, nullptr, &header_height);
    return fit_window(page, min_page, {0, header_height}, {area.width, area.height},
                      is_x11(display));
}

}  // namespace rovu
