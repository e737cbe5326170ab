#include "shell/gtk/desktop_citizen.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/app_actions.hpp"
#include "shell/gtk/appearance.hpp"
#include "shell/gtk/header_bar.hpp"
#include "shell/gtk/languages.hpp"
#include "shell/gtk/network_settings.hpp"
#include "shell/gtk/render_fallback.hpp"

namespace rovu {

void before_webkit_starts(GdkDisplay* display) {
    avoid_known_blank_renderers(display);
}

void adapt_web_context(WebKitWebContext* context) {
    use_locale_languages(context);
    keep_loopback_off_proxies(webkit_web_context_get_website_data_manager(context));
}

void join_desktop(GtkApplication* application, const Identity& identity) {
    install_app_actions(application, identity);
    follow_desktop_style(G_APPLICATION(application));
}

void dress_window(GtkWidget* window, WebKitWebView* view, const WindowConfig& config,
                  const Identity& identity) {
    const HeaderBar header = make_header_bar(config.title, identity.product_name);
    gtk_window_set_titlebar(GTK_WINDOW(window), header.bar);
    keep_page_minimum(window, GTK_WIDGET(view), config.min_width, config.min_height);
    add_window_actions(window, view, header.menu);
}

}  // namespace rovu
