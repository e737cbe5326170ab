#pragma once
// Reading WebKit's navigation requests for window_state's table, and what the window does
// with an address it will not show: hand it to the desktop, once per click or key. Which way a
// request goes is the table's to say and app_window's to carry out; this module only reads
// and hands out. Context menus lose their navigating and downloading entries here too.
#include <string>

#include "shell/gtk/shell_window.hpp"

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitNavigationAction WebKitNavigationAction;

namespace rovu {

// The address a navigation action asks for.
const char* navigation_address(WebKitNavigationAction* action);

// `action` as the table reads it from where `window` is: its target, whether it opens a new
// window, whether a person asked for it, and whether that person's action is used up.
NavigationRequest read_navigation(const ShellWindow& window, WebKitNavigationAction* action,
                                  bool new_window);

// Hands `address` to the desktop's default handler for its scheme, without waiting for it,
// and uses up the person's action.
void hand_to_desktop(ShellWindow& window, const char* address);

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
