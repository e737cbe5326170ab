#pragma once
// Where a window may go, as window_state's table decides it for the window's place: on the
// application's own pages, among them and out only to the address the native side armed (the
// CLI's page); on the CLI's page, anywhere within its own origin, while what a person asks
// for elsewhere goes to the desktop, once per action; back into the application's pages only
// when the native side brings the window back. And no context-menu entry that navigates or
// downloads.
#include <string>

#include "shell/gtk/gtk_bridge.hpp"

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace rovu {

// The view's decide-policy handler. True when it decided; false leaves the decision to
// WebKit.
bool decide_policy(ShellWindow& window, WebKitPolicyDecision* decision, int type);

// A page's request for a new window (window.open() from a click): no second window opens;
// the table says whether the address goes to the desktop.
void decide_new_window(ShellWindow& window, WebKitNavigationAction* action);

// Counts a person's click, key or touch on the page: what a page opens afterwards belongs to
// this action.
void note_person_action(ShellWindow& window);

// Takes Back, Forward, Stop, Reload and the download entries out of a context menu, with the
// separators they leave dangling. True when nothing is left to show.
bool strip_navigation_entries(WebKitContextMenu* menu);

// The window's start page, under the application's own origin.
std::string start_page_address(const ShellWindow& window);

// "scheme://host:port" in lower case with the port always written; a blob: address has the
// origin of the address inside it. Empty for an address without a host (mailto:,
// about:blank, data:) or one that cannot be read.
std::string origin_of(const char* uri);

// True when both name the same resource once scheme, host, default port and empty path are
// normalised.
bool same_address(const char* uri, const std::string& other);

}  // namespace rovu
