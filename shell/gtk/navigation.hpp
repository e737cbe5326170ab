#pragma once
// Where a window may go. On the application's own pages: among them, and out only to the
// address the native side armed (the CLI's page). On the CLI's page: anywhere within its own
// origin; a link to another origin, or one that opens a new window, goes to the desktop's
// browser. Back into the application's pages only when the native side brings the window
// back. And no context-menu entry that navigates.
#include <string>

#include "shell/gtk/gtk_bridge.hpp"

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace rovu {

// The view's decide-policy handler. True when it decided; false leaves the decision to
// WebKit.
bool decide_policy(ShellWindow& window, WebKitPolicyDecision* decision, int type);

// Takes Back, Forward, Stop and Reload out of a context menu, with the separators they leave
// dangling. True when nothing is left to show.
bool strip_navigation_entries(WebKitContextMenu* menu);

// The window's start page, under the application's own origin.
std::string start_page_address(const ShellWindow& window);

// "scheme://host:port" in lower case with the port always written; empty for an address
// without a host (mailto:, about:blank, data:) or one that cannot be read.
std::string origin_of(const char* uri);

// True when both name the same resource once scheme, host, default port and empty path are
// normalised.
bool same_address(const char* uri, const std::string& other);

// Hands an http, https or mailto address to the desktop's default handler for it; any other
// scheme is ignored. Does not wait for the handler.
void open_in_browser(ShellWindow& window, const char* uri);

}  // namespace rovu
