#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "base/lifeline.hpp"

// Two mechanisms, because neither covers everything alone:
// - PR_SET_PDEATHSIG kills a direct child the moment the thread that started it ends. Children
//   are started from one thread that lives as long as the process (see child_process.cpp).
// - The death signal is not inherited: what a child starts (the shell's curl, tar's xz, a
//   start-up file's sleep) would outlive us. So every child leads a process group, and a
//   small guardian process, forked once, holds one end of a socket whose other end only the
//   launcher holds. When the launcher ends, however it ends, the kernel closes that end; the
//   guardian reads end of file and kills every group still registered.

namespace rovu {
namespace {

constexpr std::size_t MAX_WATCHED = 4096;

void close_from(int lowest) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, lowest, ~0U, 0) == 0) return;
#endif
    for (int fd = lowest; fd < 65536; ++fd) ::close(fd);
}

// Runs in the forked guardian. Only async-signal-safe calls: the launcher has other threads,
// whose locks a forked child may find held for ever.
[[noreturn]] void guard(int channel) {
    // Out of the terminal's process group, and deaf to its signals: a Ctrl-C meant for the
    // launcher must not take the guardian down before it has done its job.
    ::setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        ::sigaction(sig, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_NAME, "rovu-lifeline", 0, 0, 0);

    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    ::dup2(channel, 3);
    close_from(4);

    // Only now may the launcher go on: a kill of the launcher's process group before the
    // guardian left it would take the guardian along.
    const std::int32_t ready = 0;
    if (::send(3, &ready, sizeof ready, MSG_NOSIGNAL) != sizeof ready) ::_exit(0);

    static pid_t groups[MAX_WATCHED];
    std::size_t count = 0;
    for (;;) {
        std::int32_t message = 0;
        const ssize_t n = ::recv(3, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;  // the launcher is gone
        if (message > 0 && count < MAX_WATCHED) {
            groups[count++] = message;
        } else if (message < 0) {
            for (std::size_t i = 0; i < count; ++i) {
                if (groups[i] != -message) continue;
                groups[i] = groups[--count];
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
}

bool guardian_is_ready(int channel) {
    std::int32_t ready = -1;
    ssize_t n;
    do {
        n = ::recv(channel, &ready, sizeof ready, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof ready) && ready == 0;
}

// Forks the guardian once; its readiness is awaited only when a child is about to need it,
// so a launcher that starts it early does not wait for it to be scheduled.
int forked_guardian_channel() {
    static std::once_flag started;
    static int channel = -1;
    std::call_once(started, [] {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) guard(ends[1]);
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            return;
        }
        channel = ends[0];
    });
    return channel;
}

int guardian_channel() {
    static std::once_flag confirmed;
    static int channel = -1;
    std::call_once(confirmed, [] {
        const int forked = forked_guardian_channel();
        if (forked < 0) return;
        if (!guardian_is_ready(forked)) {
            ::close(forked);
            return;
        }
        channel = forked;
    });
    return channel;
}

// Async-signal-safe: also called by a child between its start and its program.
void tell_guardian(int channel, std::int32_t message) noexcept {
    if (channel < 0) return;  // no guardian: the death signal still covers direct children
    ssize_t n;
    do {
        n = ::send(channel, &message, sizeof message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
}

}  // namespace

Lifeline prepare_lifeline() {
    return Lifeline{::getpid(), guardian_channel()};
}

bool arm_lifeline_in_child(const Lifeline& lifeline) noexcept {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return false;
    // The launcher may have died before the call: the signal would then never come.
    if (::getppid() != lifeline.launcher) return false;
    // The child leads its group, so its pid names the group.
    tell_guardian(lifeline.guardian, static_cast<std::int32_t>(::getpid()));
    return true;
}

void unwatch_group(pid_t group) {
    if (group > 0) tell_guardian(guardian_channel(), -static_cast<std::int32_t>(group));
}

void start_lifeline() {
    (void)forked_guardian_channel();
}

}  // namespace rovu
