#include "shell/gtk/find_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace rovu {
namespace {

constexpr const char* KEY = "rovu-find-bar";

struct Finding {
    WebKitWebView* view;
    GtkWidget* bar;
    GtkWidget* entry;
};

WebKitFindController* finder(Finding* finding) {
    return webkit_web_view_get_find_controller(finding->view);
}

void search(Finding* finding) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(finding->entry));
    if (!text || !*text) {
        webkit_find_controller_search_finish(finder(finding));
        return;
    }
    webkit_find_controller_search(
        finder(finding), text,
        WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
}

void next(Finding* finding) {
    if (*gtk_entry_get_text(GTK_ENTRY(finding->entry)))
        webkit_find_controller_search_next(finder(finding));
}

void previous(Finding* finding) {
    if (*gtk_entry_get_text(GTK_ENTRY(finding->entry)))
        webkit_find_controller_search_previous(finder(finding));
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    atk_object_set_name(gtk_widget_get_accessible(button), tooltip);
    return button;
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* finding = static_cast<Finding*>(data);
    const bool shift = event->state & GDK_SHIFT_MASK;
    switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            shift ? previous(finding) : next(finding);
            return TRUE;
        case GDK_KEY_Down:
            next(finding);
            return TRUE;
        case GDK_KEY_Up:
            previous(finding);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

GtkWidget* make_find_bar(WebKitWebView* view) {
    auto* finding = new Finding{view, gtk_search_bar_new(), gtk_search_entry_new()};
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), GTK_STYLE_CLASS_LINKED);
    gtk_entry_set_width_chars(GTK_ENTRY(finding->entry), 30);
    atk_object_set_name(gtk_widget_get_accessible(finding->entry), "Find in page");
    GtkWidget* up = icon_button("go-up-symbolic", "Previous match");
    GtkWidget* down = icon_button("go-down-symbolic", "Next match");
    gtk_container_add(GTK_CONTAINER(box), finding->entry);
    gtk_container_add(GTK_CONTAINER(box), up);
    gtk_container_add(GTK_CONTAINER(box), down);
    gtk_container_add(GTK_CONTAINER(finding->bar), box);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(finding->bar), GTK_ENTRY(finding->entry));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(finding->bar), TRUE);
    gtk_widget_show_all(box);

    g_signal_connect_swapped(finding->entry, "search-changed", G_CALLBACK(search), finding);
    g_signal_connect_swapped(finding->entry, "next-match", G_CALLBACK(next), finding);
    g_signal_connect_swapped(finding->entry, "previous-match", G_CALLBACK(previous), finding);
    g_signal_connect(finding->entry, "key-press-event", G_CALLBACK(on_entry_key), finding);
    g_signal_connect_swapped(up, "clicked", G_CALLBACK(previous), finding);
    g_signal_connect_swapped(down, "clicked", G_CALLBACK(next), finding);
    // Closed (Escape, its button): the highlights go and the keys go back to the page.
    g_signal_connect(finding->bar, "notify::search-mode-enabled",
                     G_CALLBACK(+[](GObject* bar, GParamSpec*, gpointer data) {
                         auto* f = static_cast<Finding*>(data);
                         if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar))) return;
                         webkit_find_controller_search_finish(finder(f));
                         gtk_widget_grab_focus(GTK_WIDGET(f->view));
                     }),
                     finding);
    g_object_set_data_full(
        G_OBJECT(finding->bar), KEY, finding,
        +[](gpointer data) { delete static_cast<Finding*>(data); });
    g_object_set_data(G_OBJECT(view), KEY, finding->bar);
    g_signal_connect(finding->bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer v) {
                         g_object_set_data(G_OBJECT(v), KEY, nullptr);
                     }),
                     view);
    return finding->bar;
}

void find_in_page(WebKitWebView* view) {
    auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), KEY));
    if (!bar) return;
    auto* finding = static_cast<Finding*>(g_object_get_data(G_OBJECT(bar), KEY));
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar), TRUE);
    gtk_widget_grab_focus(finding->entry);
    gtk_editable_select_region(GTK_EDITABLE(finding->entry), 0, -1);
}

}  // namespace rovu
