#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/bridge_script.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace rovu {
namespace {

bool in_own_scheme(const char* uri) {
    const std::string prefix = std::string(APP_SCHEME) + ":";
    return uri && g_ascii_strncasecmp(uri, prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

bool GtkShell::decide_policy(Window& window, WebKitPolicyDecision* decision, int type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    // One window is all this application has; pages do not get to open more.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (in_own_scheme(uri)) {
        // Nothing another origin loads, top frame or iframe, may come back into the bridge.
        if (window.left_app) {
            webkit_policy_decision_ignore(decision);
            return true;
        }
        return false;
    }
    // The bridge goes before the first request to another origin leaves, so that page never
    // finds it. An iframe counts too: the message channel cannot tell frames apart.
    if (!window.left_app) close_bridge(window);
    return false;
}

void GtkShell::close_bridge(Window& window) {
    window.left_app = true;
    window.subscriptions.clear();
    webkit_user_content_manager_unregister_script_message_handler(
        window.content, std::string(BRIDGE_CHANNEL).c_str());
    webkit_user_content_manager_remove_all_scripts(window.content);
}

}  // namespace rovu
