#include "shell/gtk/navigation.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <vector>

#include "shell/gtk/session_bus.hpp"

namespace rovu {
namespace {

bool in_own_scheme(const char* uri) {
    const std::string prefix = std::string(APP_SCHEME) + ":";
    return uri && g_ascii_strncasecmp(uri, prefix.c_str(), prefix.size()) == 0;
}

bool scheme_is(const char* scheme, const char* name) {
    return scheme && g_ascii_strcasecmp(scheme, name) == 0;
}

// Schemes that name something on this machine or inside WebKit: never the desktop's to
// open, whatever handler it may have registered for them.
bool local_scheme(const char* scheme) {
    for (const char* local : {"about", "file", "blob", "data", "javascript", "resource",
                              "webkit-pdfjs-viewer", "ghelp", "help"})
        if (scheme_is(scheme, local)) return true;
    return false;
}

bool desktop_handles(const char* scheme) {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

GUri* parse(const char* uri) {
    return uri ? g_uri_parse(
                     uri,
                     static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                     nullptr)
               : nullptr;
}

Target target_of(const ShellWindow& window, const char* uri) {
    if (in_own_scheme(uri))
        return same_address(uri, start_page_address(window)) ? Target::start_page
                                                             : Target::our_page;
    if (window.place == Place::armed && uri &&
        (window.armed == uri || same_address(uri, window.armed)))
        return Target::armed_address;
    if (!window.cli_origin.empty() && origin_of(uri) == window.cli_origin)
        return Target::cli_origin;
    gchar* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
    Target target = Target::other;
    if (scheme_is(scheme, "http") || scheme_is(scheme, "https") || scheme_is(scheme, "mailto"))
        target = Target::web;
    else if (scheme_is(scheme, "data"))
        target = Target::inside_page;
    else if (scheme && !local_scheme(scheme) && desktop_handles(scheme))
        target = Target::handled_scheme;
    g_free(scheme);
    return target;
}

// A person's doing: a click or key on a link or a form. A dropped link, and a script that
// navigates on its own, are not; WebKit itself refuses new windows nobody clicked for.
bool by_person(WebKitNavigationAction* action, bool new_window) {
    if (new_window) return true;
    if (!webkit_navigation_action_is_user_gesture(action)) return false;
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return true;
        default:
            return false;
    }
}

void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::fprintf(stderr, "rovu: the desktop could not open a link from the page: %s\n",
                     error ? error->message : "no reason given");
        g_clear_error(&error);
    }
}

bool is_stripped_entry(WebKitContextMenuItem* item) {
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        // The window takes no downloads (downloads.hpp).
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string start_page_address(const ShellWindow& window) {
    return std::string(APP_ORIGIN) + window.config.start_page;
}

std::string origin_of(const char* uri) {
    // A blob's origin is that of the page that made it.
    if (uri && g_ascii_strncasecmp(uri, "blob:", 5) == 0) return origin_of(uri + 5);
    GUri* parsed = parse(uri);
    if (!parsed) return {};
    std::string origin;
    const char* host = g_uri_get_host(parsed);
    if (host && *host) {
        int port = g_uri_get_port(parsed);
        const std::string scheme = g_uri_get_scheme(parsed);
        if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
        gchar* lower = g_ascii_strdown(host, -1);
        origin = scheme + "://" + lower + ":" + std::to_string(port);
        g_free(lower);
    }
    g_uri_unref(parsed);
    return origin;
}

bool same_address(const char* uri, const std::string& other) {
    GUri* a = parse(uri);
    GUri* b = parse(other.c_str());
    bool same = false;
    if (a && b) {
        gchar* text_a = g_uri_to_string(a);
        gchar* text_b = g_uri_to_string(b);
        same = g_str_equal(text_a, text_b);
        g_free(text_a);
        g_free(text_b);
    }
    if (a) g_uri_unref(a);
    if (b) g_uri_unref(b);
    return same;
}

const char* navigation_address(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

NavigationRequest read_navigation(const ShellWindow& window, WebKitNavigationAction* action,
                                  bool new_window) {
    const char* uri = navigation_address(action);
    return {
        .target = target_of(window, uri),
        .new_window = new_window,
        .by_person = by_person(action, new_window),
        .action_used = window.action_handed_out == window.person_actions,
    };
}

void hand_to_desktop(ShellWindow& window, const char* address) {
    window.action_handed_out = window.person_actions;
    GAppLaunchContext* context = window.widget
                                     ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(
                                           gtk_widget_get_display(window.widget)))
                                     : g_app_launch_context_new();
    // The program gets the person's own session bus address, not the refusal this launch
    // may have set for itself to run alone (session_bus.hpp).
    if (const auto& given = session_bus_address_given())
        g_app_launch_context_setenv(context, "DBUS_SESSION_BUS_ADDRESS", given->c_str());
    else
        g_app_launch_context_unsetenv(context, "DBUS_SESSION_BUS_ADDRESS");
    g_app_info_launch_default_for_uri_async(address, context, nullptr, launched, nullptr);
    g_object_unref(context);
}

bool strip_navigation_entries(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> doomed;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (is_stripped_entry(item)) doomed.push_back(item);
    }
    for (WebKitContextMenuItem* item : doomed) webkit_context_menu_remove(menu, item);

    // A separator is only worth keeping between two entries.
    doomed.clear();
    bool after_entry = false;
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (!after_entry || pending_separator)
                doomed.push_back(item);
            else
                pending_separator = item;
            continue;
        }
        after_entry = true;
        pending_separator = nullptr;
    }
    if (pending_separator) doomed.push_back(pending_separator);
    for (WebKitContextMenuItem* item : doomed) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace rovu
