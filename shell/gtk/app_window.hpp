#pragma once
// One window of the application, from its creation to its close: the view and the window
// around it, every signal they send, the moves of its place (window_state) with what follows
// each one (the page bridge, the drawing, the hand-over's time limit), and its actions.
// No GTK header is included here.
#include <memory>
#include <string>

#include "shell/app_context.hpp"
#include "shell/gtk/shell_window.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace rovu {

// What a new window is made from. Everything pointed to outlives the window.
struct NewWindow {
    GtkApplication* application;
    WebKitWebContext* web_context;
    GtkBridge* bridge;
    ZoomKeeper* zoom_keeper;
    const WindowConfig* config;
    const Identity* identity;
    WindowHandoverFailed on_handover_failed;
};

// Creates the window on our pages, starts loading its start page and shows it. On the main
// loop, after the web context is set up.
std::unique_ptr<ShellWindow> open_window(const NewWindow& parts);

// start_connect answered `address`: our pages may leave for it, and for nothing else. Ignored
// where the window's place cannot be armed. On the main loop.
void arm_window(ShellWindow& window, const std::string& address);

// Sends the window to its start page with a fresh bridge, wherever it is. On the main loop.
void bring_back(ShellWindow& window);

}  // namespace rovu
