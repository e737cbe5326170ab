#include "shell/gtk/session_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// Connects to the session bus on a connection of its own, and closes it again, waiting at
// most `limit`. Starts GLib's D-Bus thread: run only in the child.
SessionBus probe_session_bus(std::chrono::milliseconds limit) {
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

// Runs the probe in a child process, so that the launcher itself starts no thread, and
// waits for its answer a little longer than the probe's own limit.
SessionBus probe_in_child(std::chrono::milliseconds limit) {
    int answer_pipe[2];
    if (::pipe2(answer_pipe, O_CLOEXEC) != 0) return SessionBus::absent;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        // Nothing more can start here; the window will say so soon enough. Running alone
        // asks nothing of the bus.
        ::close(answer_pipe[0]);
        ::close(answer_pipe[1]);
        return SessionBus::absent;
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        const char answer = static_cast<char>(probe_session_bus(limit));
        const ssize_t written = ::write(answer_pipe[1], &answer, 1);
        ::_exit(written == 1 ? 0 : 1);
    }
    ::close(answer_pipe[1]);
    const int wait_ms = static_cast<int>(limit.count()) + 1000;
    pollfd ready{answer_pipe[0], POLLIN, 0};
    int polled;
    do polled = ::poll(&ready, 1, wait_ms);
    while (polled < 0 && errno == EINTR);
    char answer = 0;
    const bool answered = polled > 0 && ::read(answer_pipe[0], &answer, 1) == 1;
    if (!answered) ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(answer_pipe[0]);
    if (!answered) return SessionBus::mute;
    switch (static_cast<SessionBus>(answer)) {
        case SessionBus::answers:
        case SessionBus::absent:
        case SessionBus::mute:
            return static_cast<SessionBus>(answer);
    }
    return SessionBus::absent;
}

std::optional<std::string>& given_address() {
    static std::optional<std::string> given;
    return given;
}

}  // namespace

SessionBus choose_session_bus(std::chrono::milliseconds limit) {
    if (const char* had = std::getenv("DBUS_SESSION_BUS_ADDRESS")) given_address() = had;
    // Without an address the probe could only autolaunch a bus: nothing is asked.
    const SessionBus bus = session_bus_address_known() ? probe_in_child(limit) : SessionBus::absent;
    if (bus != SessionBus::answers) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    return bus;
}

const std::optional<std::string>& session_bus_address_given() {
    return given_address();
}

}  // namespace rovu
