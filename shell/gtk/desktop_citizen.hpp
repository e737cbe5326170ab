#pragma once
// The window as a citizen of the desktop it runs on: its keys, menu and About, dark style,
// languages and proxy, and a renderer that draws. The shell calls these at four moments;
// each concern lives in a module of its own.
#include <string>

#include "shell/app_context.hpp"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// Once the display is open, before WebKit starts.
void before_webkit_starts(GdkDisplay* display);

// The web context, before its first view: the person's languages, loopback kept off proxies.
void adapt_web_context(WebKitWebContext* context);

// The application, as it activates: its actions and keys, and the desktop's style.
void join_desktop(GtkApplication* application, const Identity& identity);

// A new window for `view`: the header bar with the primary menu, the window's actions, and a
// minimum size that stays the page's.
void dress_window(GtkWidget* window, WebKitWebView* view, const WindowConfig& config,
                  const Identity& identity);

}  // namespace rovu
