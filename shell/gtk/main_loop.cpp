#include "shell/gtk/main_loop.hpp"

#include <glib.h>

namespace rovu {

void on_main_loop(std::function<void()> job) {
    // One priority for every job keeps them in order: GLib dispatches ready sources of the
    // same priority in the order they were attached. The default priority is that of input
    // and WebKit's own messages, above GTK's layout and drawing.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace rovu
