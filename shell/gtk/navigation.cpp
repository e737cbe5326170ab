#include "shell/gtk/navigation.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <vector>

#include "base/trace.hpp"

namespace rovu {
namespace {

bool in_own_scheme(const char* uri) {
    const std::string prefix = std::string(APP_SCHEME) + ":";
    return uri && g_ascii_strncasecmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// The schemes the desktop's browser (or mail program) is given. Nothing else leaves the
// window: a file, a custom scheme or a data address could run something on this machine.
bool for_the_browser(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    return scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https") ||
                      g_str_equal(scheme, "mailto"));
}

GUri* parse(const char* uri) {
    return uri ? g_uri_parse(
                     uri,
                     static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                     nullptr)
               : nullptr;
}

void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::fprintf(stderr, "rovu: the desktop could not open a link from the page: %s\n",
                     error ? error->message : "no reason given");
        g_clear_error(&error);
    }
}

bool is_navigation_entry(WebKitContextMenuItem* item) {
    switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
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

void open_in_browser(ShellWindow& window, const char* uri) {
    if (!for_the_browser(uri)) return;
    GAppLaunchContext* context = window.widget
                                     ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(
                                           gtk_widget_get_display(window.widget)))
                                     : nullptr;
    g_app_info_launch_default_for_uri_async(uri, context, nullptr, launched, nullptr);
    if (context) g_object_unref(context);
}

bool decide_policy(ShellWindow& window, WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto ignore = [decision] {
        webkit_policy_decision_ignore(decision);
        return true;
    };

    // One window is all this application has. What the CLI's page opens in a new one is for
    // the browser; WebKit has already refused the pop-ups nobody clicked for.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (window.left_app && !window.returning) open_in_browser(window, uri);
        return ignore();
    }

    if (in_own_scheme(uri)) {
        // Only the native side brings the window back, and then with a fresh bridge.
        if (window.returning && same_address(uri, start_page_address(window))) {
            window.returning = false;
            window.handover.reset();
            window.handover_loading = false;
            window.bridge->open(window);
            return false;
        }
        // Nothing another origin loads, top frame or iframe, may come back into the bridge.
        return window.left_app ? ignore() : false;
    }

    if (!window.left_app) {
        // A dropped file or link, a stray script: nothing takes the window from our pages but
        // the hand-over the native side armed.
        if (!window.handover || !same_address(uri, *window.handover)) return ignore();
        window.cli_address = *window.handover;
        window.cli_origin = origin_of(uri);
        window.handover.reset();
        window.handover_loading = true;
        // The bridge goes before the first request to another origin leaves, so that page
        // never finds it.
        trace("navigation to another origin", {}, 0, window.view);
        window.bridge->close(window);
        return false;
    }

    // On its way back to the start page: nowhere else.
    if (window.returning) return ignore();
    if (!window.cli_origin.empty() && origin_of(uri) == window.cli_origin) return false;
    // Another origin. WebKitGTK does not say which frame a navigation is for, so what a person
    // started (a click, a form) goes to the browser and the CLI's page stays; what the page
    // starts on its own towards the web is refused; addresses that stay inside the page
    // (about:blank, data: and blob: frames) are WebKit's to judge.
    if (webkit_navigation_action_is_user_gesture(action)) {
        open_in_browser(window, uri);
        return ignore();
    }
    return for_the_browser(uri) ? ignore() : false;
}

bool strip_navigation_entries(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> doomed;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (is_navigation_entry(item)) doomed.push_back(item);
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
