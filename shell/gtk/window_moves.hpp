#pragma once
// Carries out a window's moves on GTK: the place changes (window_state), and the page bridge,
// the drawing policy and the hand-over's time limit follow it, here and nowhere else.
#include "shell/gtk/gtk_bridge.hpp"
#include "shell/gtk/window_state.hpp"

namespace rovu {

// Makes `move` if it applies where the window is; false (and nothing changes) when it does
// not. Called on the main loop.
bool make_move(ShellWindow& window, Move move);

// The first place of a new window: our pages, with the bridge open and drawn the plain way.
void enter_first_place(ShellWindow& window);

}  // namespace rovu
