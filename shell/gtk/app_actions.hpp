#pragma once
// The desktop's keys, as actions of the application and of its windows, with the GNOME
// shortcuts as their accelerators: Ctrl+Q quits, Ctrl+W closes the window, F11 toggles full
// screen, Ctrl+plus/minus/0 and Ctrl+wheel zoom the page, F10 opens the primary menu, Ctrl+?
// shows the keys. GTK matches accelerators before the page sees the key, so whatever a page
// does with its keys these still reach the application. Editing keys (cut, copy, paste,
// select all, undo) are left to the page's text fields.
#include "shell/app_context.hpp"

typedef struct _GtkApplication GtkApplication;

namespace rovu {

// app.quit, app.about, app.shortcuts, and the keys of every action, the windows' too
// (app_window lists those); once, as the application starts.
void install_app_actions(GtkApplication* application, const Identity& identity);

}  // namespace rovu
