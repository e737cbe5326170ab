#include "shell/gtk/app_actions.hpp"

#include <gtk/gtk.h>

#include "shell/gtk/about.hpp"

namespace rovu {
namespace {

struct Accelerators {
    const char* action;
    const char* keys[4];
};

// GNOME's keys for these actions; the keypad's and the unshifted ones too, as browsers take.
constexpr Accelerators ACCELERATORS[] = {
    {"app.quit", {"<Primary>q", nullptr}},
    {"app.shortcuts", {"<Primary>question", "<Primary>F1", nullptr}},
    {"win.close", {"<Primary>w", nullptr}},
    {"win.fullscreen", {"F11", nullptr}},
    {"win.zoom-in", {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add", nullptr}},
    {"win.zoom-out", {"<Primary>minus", "<Primary>KP_Subtract", nullptr}},
    {"win.zoom-reset", {"<Primary>0", "<Primary>KP_0", nullptr}},
    {"win.show-menu", {"F10", nullptr}},
    {"win.find", {"<Primary>f", nullptr}},
    {"win.print", {"<Primary>p", nullptr}},
};

GtkWindow* active_window(GtkApplication* application) {
    return gtk_application_get_active_window(application);
}

// The same way out as a window manager's close: every window closes, and the last one gone
// ends the run (the CLI first) and then the application.
void quit(GSimpleAction*, GVariant*, gpointer application) {
    GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(application)));
    for (GList* l = windows; l; l = l->next) gtk_window_close(GTK_WINDOW(l->data));
    g_list_free(windows);
}

void about(GSimpleAction*, GVariant*, gpointer application) {
    show_about(
        active_window(GTK_APPLICATION(application)),
        *static_cast<const Identity*>(g_object_get_data(G_OBJECT(application), "rovu-identity")));
}

void shortcuts(GSimpleAction*, GVariant*, gpointer application) {
    show_shortcuts(active_window(GTK_APPLICATION(application)));
}

}  // namespace

void install_app_actions(GtkApplication* application, const Identity& identity) {
    g_object_set_data_full(
        G_OBJECT(application), "rovu-identity", new Identity(identity),
        +[](gpointer data) { delete static_cast<Identity*>(data); });
    const GActionEntry entries[] = {
        {"quit", quit, nullptr, nullptr, nullptr, {}},
        {"about", about, nullptr, nullptr, nullptr, {}},
        {"shortcuts", shortcuts, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                    application);
    for (const Accelerators& accelerators : ACCELERATORS)
        gtk_application_set_accels_for_action(application, accelerators.action, accelerators.keys);
}

}  // namespace rovu
