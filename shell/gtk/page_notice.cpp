#include "shell/gtk/page_notice.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace rovu {
namespace {

constexpr const char* KEY = "rovu-page-notice";

}  // namespace

GtkWidget* make_page_notice(WebKitWebView* view) {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar), TRUE);
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    gtk_widget_show(label);
    g_signal_connect(
        bar, "response",
        G_CALLBACK(+[](GtkInfoBar* b, int, gpointer) { gtk_widget_hide(GTK_WIDGET(b)); }), nullptr);
    // Shown only with something to say, whatever show_all does to the window around it.
    gtk_widget_set_no_show_all(bar, TRUE);
    g_object_set_data(G_OBJECT(bar), "rovu-label", label);
    g_object_set_data(G_OBJECT(view), KEY, bar);
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer v) {
                         g_object_set_data(G_OBJECT(v), KEY, nullptr);
                     }),
                     view);
    return bar;
}

void show_page_notice(WebKitWebView* view, const std::string& text) {
    std::fprintf(stderr, "rovu: %s\n", text.c_str());
    auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), KEY));
    if (!bar) return;
    gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(bar), "rovu-label")), text.c_str());
    gtk_widget_show(bar);
}

}  // namespace rovu
