// The removal of WebKit's sandbox leftovers at exit, with real processes standing in for
// WebKit's: a bus proxy listening on its socket in the runtime folder, and a web process's
// sandbox still being built.
#include "shell/gtk/webkit_folders.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace rovu {
namespace {

bool is_there(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A child named `name` (what /proc/PID/comm shows), listening on `socket_path` when one is
// given, with a child of its own named `runs` when one is given, until it is killed.
pid_t start_stand_in(const char* name, const std::string& socket_path, const char* runs = nullptr) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_NAME, name);
    if (runs && ::fork() == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_NAME, runs);
        for (;;) ::pause();
    }
    if (!socket_path.empty()) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0)
            ::_exit(1);
    }
    for (;;) ::pause();
}

// The runtime folder of every test here: GLib keeps the first one it works out, so it is set
// once, before anything asks.
const std::string& test_runtime() {
    static char folder[] = "/tmp/rovu-leftovers-XXXXXX";
    static const std::string runtime = [] {
        if (!::mkdtemp(folder)) return std::string();
        ::setenv("XDG_RUNTIME_DIR", folder, 1);
        std::atexit(+[] { ::rmdir(folder); });
        return std::string(folder);
    }();
    return runtime;
}

bool wait_for(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (is_there(path)) return true;
        ::usleep(10000);
    }
    return false;
}

TEST(SandboxLeftovers, LeavesTheProxySocketsWhileAWebSandboxIsBuilt) {
    const std::string runtime = test_runtime();
    ASSERT_FALSE(runtime.empty());
    SandboxLeftovers leftovers;
    leftovers.notice();
    ASSERT_EQ(::mkdir((runtime + "/webkitgtk").c_str(), 0700), 0);
    const std::string socket = runtime + "/webkitgtk/bus-proxy-TEST01";
    const pid_t proxy = start_stand_in("xdg-dbus-proxy", socket);
    ASSERT_TRUE(wait_for(socket));
    const pid_t sandbox = start_stand_in("bwrap", "");
    // The stand-in has its name once it has run; until then it is this test's copy.
    ::usleep(200000);

    leftovers.remove();
    EXPECT_TRUE(is_there(socket)) << "a web process's sandbox being built may yet bind it";

    // Ended but not collected: no sandbox any more.
    ::kill(sandbox, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(sandbox), &info, WEXITED | WNOWAIT);
    leftovers.remove();
    EXPECT_FALSE(is_there(socket));
    EXPECT_FALSE(is_there(runtime + "/webkitgtk"));

    ::waitpid(sandbox, nullptr, 0);
    ::kill(proxy, SIGKILL);
    ::waitpid(proxy, nullptr, 0);
}

TEST(SandboxLeftovers, RemovesTheProxySocketsBesideAWebProcessRunning) {
    const std::string runtime = test_runtime();
    ASSERT_FALSE(runtime.empty());
    SandboxLeftovers leftovers;
    leftovers.notice();
    ASSERT_EQ(::mkdir((runtime + "/webkitgtk").c_str(), 0700), 0);
    const std::string socket = runtime + "/webkitgtk/bus-proxy-TEST02";
    const pid_t proxy = start_stand_in("xdg-dbus-proxy", socket);
    ASSERT_TRUE(wait_for(socket));
    // A sandbox built: bwrap runs the web process.
    const pid_t sandbox = start_stand_in("bwrap", "", "WebKitWebProces");
    ::usleep(200000);

    leftovers.remove();
    EXPECT_FALSE(is_there(socket));
    EXPECT_FALSE(is_there(runtime + "/webkitgtk"));

    ::kill(sandbox, SIGKILL);
    ::waitpid(sandbox, nullptr, 0);
    ::kill(proxy, SIGKILL);
    ::waitpid(proxy, nullptr, 0);
}

}  // namespace
}  // namespace rovu
