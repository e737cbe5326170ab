#pragma once
// The desktop's keys, as actions of the application and of its windows, with the GNOME
// shortcuts as their accelerators: Ctrl+Q quits, Ctrl+W closes the window, F11 toggles full
// screen, Ctrl+plus/minus/0 and Ctrl+wheel zoom the page, F10 opens the primary menu, Ctrl+?
// shows the keys. GTK matches accelerators before the page sees the key, so whatever a page
// does with its keys these still reach the application. Editing keys (cut, copy, paste,
// select all, undo) are left to the page's text fields.
#include "shell/app_context.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkMenuButton GtkMenuButton;
typedef struct _WebKitWebView WebKitWebView;

namespace rovu {

// app.quit, app.about, app.shortcuts and every accelerator; once, as the application starts.
void install_app_actions(GtkApplication* application, const Identity& identity);

// win.close, win.fullscreen, win.zoom-in, win.zoom-out, win.zoom-reset and win.show-menu on
// `window` (a GtkApplicationWindow) for its `view`, whose zoom starts at the level kept from
// the last launch. `menu` is the primary menu's button.
void add_window_actions(GtkWidget* window, WebKitWebView* view, GtkMenuButton* menu);

}  // namespace rovu
