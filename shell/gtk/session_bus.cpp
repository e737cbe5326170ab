#include "shell/gtk/session_bus.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

namespace rovu {
namespace {

// True when GLib will find a session bus without starting one: with no address to go on it
// may autolaunch a bus daemon, which would outlive us.
bool session_bus_address_known() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime_dir = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime_dir || !*runtime_dir) return false;
    gchar* socket = g_build_filename(runtime_dir, "bus", nullptr);
    GStatBuf info;
    const bool found = g_stat(socket, &info) == 0 && S_ISSOCK(info.st_mode);
    g_free(socket);
    return found;
}

struct Probe {
    GMainLoop* loop;
    GDBusConnection* connection = nullptr;
    bool done = false;
};

}  // namespace

SessionBus probe_session_bus(std::chrono::milliseconds limit) {
    if (!session_bus_address_known()) return SessionBus::absent;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return SessionBus::absent;
    // A private connection, not GLib's shared one: should it hang, the registration's own
    // connection must not wait behind it. On a context of its own: nothing else of the
    // application runs while it waits.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto* probe = new Probe{g_main_loop_new(context, FALSE)};
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Probe*>(data);
            p->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            p->done = true;
            g_main_loop_quit(p->loop);
        },
        probe);
    g_free(address);
    GSource* timeout = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(
        timeout,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        probe->loop, nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(probe->loop);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_main_context_pop_thread_default(context);

    if (!probe->done) {
        // The attempt may stay blocked on the mute bus for good; its answer would come to a
        // context nobody runs, so the little it holds is left to it.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        return SessionBus::mute;
    }
    const SessionBus answer = probe->connection ? SessionBus::answers : SessionBus::absent;
    if (probe->connection) {
        g_dbus_connection_close_sync(probe->connection, nullptr, nullptr);
        g_object_unref(probe->connection);
    }
    g_object_unref(cancellable);
    g_main_loop_unref(probe->loop);
    delete probe;
    g_main_context_unref(context);
    return answer;
}

}  // namespace rovu
