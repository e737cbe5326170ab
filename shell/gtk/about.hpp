#pragma once
// The application's own windows beside the page: About, from the embedded identity, and the
// keyboard shortcuts.
#include "shell/app_context.hpp"

typedef struct _GtkWindow GtkWindow;

namespace rovu {

// "About Rovu": the product's name, version, description and icon. One at a time; a second
// request raises the one that is open.
void show_about(GtkWindow* parent, const Identity& identity);

// The keyboard shortcuts the application answers to (app_actions).
void show_shortcuts(GtkWindow* parent);

}  // namespace rovu
