#pragma once
// The window's size for the screen it opens on (shell/window_fit.hpp), read from GDK.
#include "shell/window_fit.hpp"

typedef struct _GtkWidget GtkWidget;

namespace rovu {

// For `window`, not yet shown, with `header_bar` as its title bar: the fit of the page
// (`page`, `min_page`) to the work area of the monitor it opens on, the primary one or the
// first. X11 gives the work area; GTK 3 under Wayland gives only the monitor's size, and
// under GNOME at a whole-number scale, its size in the screen's pixels (mutter says so).
WindowFit fit_to_screen(GtkWidget* window, GtkWidget* header_bar, Size page, Size min_page);

}  // namespace rovu
