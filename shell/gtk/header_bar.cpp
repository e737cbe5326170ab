#include "shell/gtk/header_bar.hpp"

#include <gtk/gtk.h>

namespace rovu {
namespace {

GMenuModel* primary_menu(const std::string& product) {
    GMenu* menu = g_menu_new();

    GMenu* page = g_menu_new();
    g_menu_append(page, "Find…", "win.find");
    g_menu_append(page, "Print…", "win.print");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(page));
    g_object_unref(page);

    GMenu* view = g_menu_new();
    g_menu_append(view, "Zoom In", "win.zoom-in");
    g_menu_append(view, "Zoom Out", "win.zoom-out");
    g_menu_append(view, "Actual Size", "win.zoom-reset");
    g_menu_append(view, "Full Screen", "win.fullscreen");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(view));
    g_object_unref(view);

    GMenu* app = g_menu_new();
    g_menu_append(app, "Keyboard Shortcuts", "app.shortcuts");
    g_menu_append(app, ("About " + product).c_str(), "app.about");
    g_menu_append(app, "Quit", "app.quit");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(app));
    g_object_unref(app);

    return G_MENU_MODEL(menu);
}

}  // namespace

HeaderBar make_header_bar(const std::string& title, const std::string& product) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);

    GtkWidget* button = gtk_menu_button_new();
    gtk_widget_set_tooltip_text(button, "Main Menu");
    atk_object_set_name(gtk_widget_get_accessible(button), "Main Menu");
    gtk_button_set_image(GTK_BUTTON(button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    GMenuModel* model = primary_menu(product);
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), model);
    g_object_unref(model);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
    gtk_widget_show_all(bar);
    return {bar, GTK_MENU_BUTTON(button)};
}

namespace {

struct Minimum {
    GtkWidget* window;
    int width, height;
    gulong handler = 0;
    GdkGeometry hints{};
};

// Set from the main loop rather than inside the layout that measured them: GTK takes new hints
// to the window system only from a layout that comes after them.
gboolean apply_minimum(gpointer data) {
    auto* minimum = static_cast<Minimum*>(data);
    gtk_window_set_geometry_hints(GTK_WINDOW(minimum->window), nullptr, &minimum->hints,
                                  GDK_HINT_MIN_SIZE);
    g_object_unref(minimum->window);
    delete minimum;
    return G_SOURCE_REMOVE;
}

void on_first_layout(GtkWidget* page, GdkRectangle* area, gpointer data) {
    auto* minimum = static_cast<Minimum*>(data);
    GdkWindow* surface = gtk_widget_get_window(minimum->window);
    if (!surface || area->width <= 1) return;
    g_signal_handler_disconnect(page, minimum->handler);
    minimum->hints.min_width = minimum->width + gdk_window_get_width(surface) - area->width;
    minimum->hints.min_height = minimum->height + gdk_window_get_height(surface) - area->height;
    g_object_ref(minimum->window);
    g_idle_add(apply_minimum, minimum);
}

}  // namespace

void keep_page_minimum(GtkWidget* window, GtkWidget* page, int min_width, int min_height) {
    auto* minimum = new Minimum{window, min_width, min_height};
    minimum->handler =
        g_signal_connect(page, "size-allocate", G_CALLBACK(on_first_layout), minimum);
}

}  // namespace rovu
