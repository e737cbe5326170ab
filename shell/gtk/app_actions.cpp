#include "shell/gtk/app_actions.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/gtk/about.hpp"
#include "shell/gtk/find_bar.hpp"
#include "shell/page_zoom.hpp"

namespace rovu {
namespace {

struct Accelerators {
    const char* action;
    const char* keys[4];
};

// GNOME's keys for these actions; the keypad's and the unshifted ones too, as browsers take.
constexpr Accelerators ACCELERATORS[] = {
    {"app.quit", {"<Primary>q", nullptr}},
    {"app.shortcuts", {"<Primary>question", "<Primary>F1", nullptr}},
    {"win.close", {"<Primary>w", nullptr}},
    {"win.fullscreen", {"F11", nullptr}},
    {"win.zoom-in", {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add", nullptr}},
    {"win.zoom-out", {"<Primary>minus", "<Primary>KP_Subtract", nullptr}},
    {"win.zoom-reset", {"<Primary>0", "<Primary>KP_0", nullptr}},
    {"win.show-menu", {"F10", nullptr}},
    {"win.find", {"<Primary>f", nullptr}},
    {"win.print", {"<Primary>p", nullptr}},
};

GtkWindow* active_window(GtkApplication* application) {
    return gtk_application_get_active_window(application);
}

// The same way out as a window manager's close: every window closes, and the last one gone
// ends the run (the CLI first) and then the application.
void quit(GSimpleAction*, GVariant*, gpointer application) {
    GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(application)));
    for (GList* l = windows; l; l = l->next) gtk_window_close(GTK_WINDOW(l->data));
    g_list_free(windows);
}

void about(GSimpleAction*, GVariant*, gpointer application) {
    show_about(
        active_window(GTK_APPLICATION(application)),
        *static_cast<const Identity*>(g_object_get_data(G_OBJECT(application), "rovu-identity")));
}

void shortcuts(GSimpleAction*, GVariant*, gpointer application) {
    show_shortcuts(active_window(GTK_APPLICATION(application)));
}

struct WindowParts {
    GtkWidget* window;
    WebKitWebView* view;
    GtkMenuButton* menu;
};

WindowParts* parts_of(gpointer data) {
    return static_cast<WindowParts*>(data);
}

void set_zoom(WebKitWebView* view, double level) {
    webkit_web_view_set_zoom_level(view, level);
    // The next launch starts where this one left off; a folder that cannot take the file
    // costs only that.
    if (auto kept = write_zoom(zoom_file(), level); !kept)
        std::fprintf(stderr, "rovu: the zoom level is not kept: %s\n", kept.error().c_str());
}

void zoom_in_action(GSimpleAction*, GVariant*, gpointer data) {
    WebKitWebView* view = parts_of(data)->view;
    set_zoom(view, zoom_in(webkit_web_view_get_zoom_level(view)));
}

void zoom_out_action(GSimpleAction*, GVariant*, gpointer data) {
    WebKitWebView* view = parts_of(data)->view;
    set_zoom(view, zoom_out(webkit_web_view_get_zoom_level(view)));
}

void zoom_reset_action(GSimpleAction*, GVariant*, gpointer data) {
    set_zoom(parts_of(data)->view, DEFAULT_ZOOM);
}

void close_action(GSimpleAction*, GVariant*, gpointer data) {
    gtk_window_close(GTK_WINDOW(parts_of(data)->window));
}

void find_action(GSimpleAction*, GVariant*, gpointer data) {
    find_in_page(parts_of(data)->view);
}

// As window.print() does: GTK's print dialog for the page.
void print_action(GSimpleAction*, GVariant*, gpointer data) {
    WindowParts* parts = parts_of(data);
    WebKitPrintOperation* operation = webkit_print_operation_new(parts->view);
    webkit_print_operation_run_dialog(operation, GTK_WINDOW(parts->window));
    g_object_unref(operation);
}

bool is_fullscreen(GtkWidget* window) {
    GdkWindow* surface = gtk_widget_get_window(window);
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

// The action's state follows what the window manager did, not what was asked.
void fullscreen_action(GSimpleAction*, GVariant*, gpointer data) {
    GtkWidget* window = parts_of(data)->window;
    if (is_fullscreen(window))
        gtk_window_unfullscreen(GTK_WINDOW(window));
    else
        gtk_window_fullscreen(GTK_WINDOW(window));
}

void show_menu_action(GSimpleAction*, GVariant*, gpointer data) {
    GtkMenuButton* menu = parts_of(data)->menu;
    if (menu)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(menu),
                                     !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(menu)));
}

gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), "fullscreen");
        g_simple_action_set_state(
            G_SIMPLE_ACTION(action),
            g_variant_new_boolean(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN));
    }
    return FALSE;
}

// Ctrl with the wheel zooms like a browser: one step per notch, or per notch's worth of a
// touchpad's smooth scrolling.
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    auto* parts = parts_of(data);
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -1;
    if (event->direction == GDK_SCROLL_DOWN) dy = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
        double dx = 0;
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
        auto* pending =
            static_cast<double*>(g_object_get_data(G_OBJECT(parts->view), "rovu-zoom-scroll"));
        *pending += dy;
        if (*pending > -1 && *pending < 1) return TRUE;
        dy = *pending;
        *pending = 0;
    }
    if (dy < 0) zoom_in_action(nullptr, nullptr, parts);
    if (dy > 0) zoom_out_action(nullptr, nullptr, parts);
    return TRUE;
}

}  // namespace

void install_app_actions(GtkApplication* application, const Identity& identity) {
    g_object_set_data_full(
        G_OBJECT(application), "rovu-identity", new Identity(identity),
        +[](gpointer data) { delete static_cast<Identity*>(data); });
    const GActionEntry entries[] = {
        {"quit", quit, nullptr, nullptr, nullptr, {}},
        {"about", about, nullptr, nullptr, nullptr, {}},
        {"shortcuts", shortcuts, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                    application);
    for (const Accelerators& accelerators : ACCELERATORS)
        gtk_application_set_accels_for_action(application, accelerators.action, accelerators.keys);
}

void add_window_actions(GtkWidget* window, WebKitWebView* view, GtkMenuButton* menu) {
    auto* parts = new WindowParts{window, view, menu};
    g_object_set_data_full(
        G_OBJECT(window), "rovu-window-parts", parts,
        +[](gpointer data) { delete static_cast<WindowParts*>(data); });
    g_object_set_data_full(
        G_OBJECT(view), "rovu-zoom-scroll", new double(0),
        +[](gpointer data) { delete static_cast<double*>(data); });
    const GActionEntry entries[] = {
        {"close", close_action, nullptr, nullptr, nullptr, {}},
        {"fullscreen", fullscreen_action, nullptr, "false", nullptr, {}},
        {"zoom-in", zoom_in_action, nullptr, nullptr, nullptr, {}},
        {"zoom-out", zoom_out_action, nullptr, nullptr, nullptr, {}},
        {"zoom-reset", zoom_reset_action, nullptr, nullptr, nullptr, {}},
        {"show-menu", show_menu_action, nullptr, nullptr, nullptr, {}},
        {"find", find_action, nullptr, nullptr, nullptr, {}},
        {"print", print_action, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(window), entries, G_N_ELEMENTS(entries), parts);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), parts);
    webkit_web_view_set_zoom_level(view, read_zoom(zoom_file()));
}

}  // namespace rovu
