#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/above_standard_streams.hpp"
#include "base/child_cgroup.hpp"
#include "base/close_from.hpp"
#include "base/lifeline.hpp"
#include "base/proc_stat.hpp"
#include "base/process_end.hpp"
#include "base/unique_fd.hpp"

// Several mechanisms, because none covers everything alone:
// - PR_SET_PDEATHSIG kills a direct child the moment the thread that started it ends. Children
//   are started from one thread that lives as long as the process (see child_process.cpp).
// - The death signal is not inherited: what a child starts (the shell's curl, tar's xz, a
//   start-up file's sleep) would outlive us. So every child leads a process group, and a
//   small guardian process holds one end of a socket whose other end only the launcher
//   holds. When the launcher ends, however it ends, the kernel closes that end; the guardian
//   reads end of file and kills every group still registered.
// - The guardian may itself be killed or stopped. The launcher watches it from a thread of
//   its own (its pidfd for its end, its state for a stop) and, when it has gone, collects it
//   and forks another that takes over the groups. Nothing waits on it: every message is sent
//   without blocking, and one that cannot be sent is a guardian to replace.
// - A descendant may leave its group (setsid, Node's detached children). Each child is the
//   reaper of its own tree, so such a descendant stays under the child while the child lives,
//   and the lifeline's thread registers the group it made for itself with the guardian.

namespace rovu {
namespace {

constexpr std::size_t MAX_WATCHED = 4096;
// How long a new guardian may take to say it is ready before it is given up.
constexpr int READY_WAIT_MS = 2000;
// How often the lifeline's thread looks at the guardian and for escaped descendants.
constexpr int LOOK_EVERY_MS = 1000;

// One message to the guardian: a group to watch (positive) or to forget (negative), and the
// start time of its leader, so that an id handed out again is never taken for the group.
struct Message {
    std::int32_t group = 0;
    std::uint32_t unused = 0;
    std::uint64_t start = 0;
};

bool same_leader(pid_t group, std::uint64_t start) noexcept {
    ProcStat now;
    // Without a leader the group may still have members, and its id cannot be handed out
    // while it has; with a leader of another start time, the group is gone.
    if (!read_proc_stat(group, now)) return true;
    return start == 0 || now.start == start;
}

// The guardian's command line, which is the launcher's, would match a kill meant for the
// launcher by its command line: it is blanked and given the guardian's name.
void rename_self() noexcept {
    ::prctl(PR_SET_NAME, GUARDIAN_NAME, 0, 0, 0);
    std::uintptr_t begin = 0, end = 0;
    if (!read_own_argument_area(begin, end)) return;
    char* area = reinterpret_cast<char*>(begin);
    const std::size_t size = end - begin;
    std::memset(area, 0, size);
    const std::size_t name = std::strlen(GUARDIAN_NAME);
    if (name < size) std::memcpy(area, GUARDIAN_NAME, name);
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
    rename_self();

    // The channel is above 2 (see fork_guardian), so these cannot close it.
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    ::dup2(channel, 3);
    close_descriptors_from(4);

    // Only now may the launcher go on: a kill of the launcher's process group before the
    // guardian left it would take the guardian along.
    const Message ready{};
    if (::send(3, &ready, sizeof ready, MSG_NOSIGNAL) != sizeof ready) ::_exit(0);

    // The launcher says so when it has more groups than this to hand over (say_table_full).
    static Message groups[MAX_WATCHED];
    std::size_t count = 0;
    for (;;) {
        Message message;
        const ssize_t n = ::recv(3, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;  // the launcher is gone
        const pid_t group = message.group > 0 ? message.group : -message.group;
        std::size_t i = 0;
        while (i < count && groups[i].group != group) ++i;
        if (message.group > 0 && i < count) {
            groups[i].start = message.start;
        } else if (message.group > 0 && count < MAX_WATCHED) {
            groups[count++] = message;
        } else if (message.group < 0 && i < count) {
            groups[i] = groups[--count];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (same_leader(groups[i].group, groups[i].start)) ::kill(-groups[i].group, SIGKILL);
    }
    // What left its group is still in the children's cgroup, where there is one.
    kill_child_cgroup();
    remove_child_cgroup();
    ::_exit(0);
}

// ---- The launcher's side ----------------------------------------------------------------------

struct Guardian {
    std::mutex mutex;
    int channel = -1;
    pid_t pid = -1;
    // Readable once the guardian has ended; empty where the system offers no pidfd.
    UniqueFd ended;
    // Which guardian this is: a start tells its child's group to the one it copied the
    // channel of, and the launcher tells a later one itself.
    std::uint64_t generation = 0;
    bool confirmed = false;
    bool said_full = false;
    // Every group the guardian should hold, with its leader's start time: what a new guardian
    // is handed.
    std::map<pid_t, std::uint64_t> watched;
    // Those of them that a descendant made for itself: nobody unwatches them, so they are let
    // go once their leader is gone.
    std::set<pid_t> escaped;
    void (*tick)() = nullptr;
};

Guardian& guardian() {
    static Guardian* state = new Guardian();  // never destroyed: used until _Exit
    return *state;
}

// Under the lock: the guardian's table holds MAX_WATCHED groups; past that a group is not
// watched, which the launcher says once each time it comes to it.
void say_table_full(Guardian& g) {
    const bool full = g.watched.size() > MAX_WATCHED;
    if (full && !g.said_full)
        std::fprintf(stderr,
                     "rovu: the guardian holds %zu process groups already; later ones are not "
                     "ended if the application is killed\n",
                     MAX_WATCHED);
    g.said_full = full;
}

void fork_guardian(Guardian& g) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    // Started with a standard stream closed, a socket end could land on 0-2, where the
    // guardian's own /dev/null would replace it.
    ends[0] = above_standard_streams(ends[0]);
    ends[1] = above_standard_streams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        if (ends[0] >= 0) ::close(ends[0]);
        if (ends[1] >= 0) ::close(ends[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) guard(ends[1]);
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return;
    }
    g.channel = ends[0];
    g.pid = pid;
    g.ended = open_pidfd(pid);
    ++g.generation;
    g.confirmed = false;
}

bool send_message(int channel, const Message& message) noexcept {
    if (channel < 0) return false;
    ssize_t n;
    do {
        n = ::send(channel, &message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof message);
}

// Kills and collects the guardian and closes its channel: a child being started writes to a
// copy of its own (prepare_lifeline), so the number may go to another file at once.
void retire(Guardian& g) {
    if (g.pid > 0) {
        ::kill(g.pid, SIGKILL);
        while (::waitpid(g.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (g.channel >= 0) ::close(g.channel);
    g.pid = -1;
    g.channel = -1;
    g.ended.reset();
    g.confirmed = false;
}

bool wait_ready(Guardian& g) {
    pollfd readable{g.channel, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&readable, 1, READY_WAIT_MS);
    } while (rc < 0 && errno == EINTR);
    if (rc != 1) return false;
    Message ready;
    ssize_t n;
    do {
        n = ::recv(g.channel, &ready, sizeof ready, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof ready) && ready.group == 0;
}

bool has_gone(pid_t pid, int channel);

// Under the lock: waits a moment for the guardian to say it is ready. One that is slow (a
// loaded machine) is kept: what it is told queues in its socket. One that has gone is retired.
void confirm(Guardian& g) {
    if (g.confirmed || g.channel < 0) return;
    if (wait_ready(g)) {
        g.confirmed = true;
    } else if (has_gone(g.pid, g.channel)) {
        retire(g);
    }
}

// Under the lock: a new guardian in place of the one there was (if any), holding every group
// the launcher watches. The groups are handed over before the old guardian goes, and queue in
// the new one's socket until it reads them: whenever the launcher ends, one of the two knows
// them.
void replace(Guardian& g) {
    Guardian old;
    old.channel = std::exchange(g.channel, -1);
    old.pid = std::exchange(g.pid, -1);
    old.ended = std::move(g.ended);
    g.confirmed = false;
    fork_guardian(g);
    for (const auto& [group, start] : g.watched)
        if (!send_message(g.channel, Message{group, 0, start})) break;
    retire(old);
    confirm(g);
}

// Under the lock: sends, and replaces a guardian that does not take the message.
void tell(Guardian& g, const Message& message) {
    if (send_message(g.channel, message)) return;
    replace(g);
}

bool has_gone(pid_t pid, int channel) {
    if (pid <= 0 || channel < 0) return true;
    const auto ended = ended_unreaped(pid);
    if (!ended || *ended) return true;
    // Stopped, by a signal or a debugger: it would not act when the launcher ends. Only /proc
    // tells a debugger's stop.
    ProcStat stat;
    if (!read_proc_stat(pid, stat)) return true;
    return stat.state == 'T' || stat.state == 't';
}

// Waits up to LOOK_EVERY_MS for the guardian to hang up or end: true when it did. Only the
// hang-up and the end: the guardian says nothing after it is ready.
bool guardian_went(int channel, int ended) {
    if (channel < 0) {
        ::usleep(LOOK_EVERY_MS * 1000);
        return false;
    }
    pollfd watched[2] = {{channel, POLLRDHUP, 0}, {ended, POLLIN, 0}};
    const int ready = ::poll(watched, ended >= 0 ? 2 : 1, LOOK_EVERY_MS);
    return ready > 0 && (watched[0].revents != 0 || watched[1].revents != 0);
}

[[noreturn]] void look_after_guardian() {
    Guardian& g = guardian();
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        int channel, ended;
        std::uint64_t generation;
        {
            std::lock_guard lock(g.mutex);
            channel = g.channel;
            ended = g.ended.get();
            generation = g.generation;
        }
        // A start may replace the guardian meanwhile and close these: the poll then wakes at
        // worst, and the changed generation says there is nothing to do.
        const bool went = guardian_went(channel, ended);
        void (*tick)() = nullptr;
        {
            std::lock_guard lock(g.mutex);
            const bool looked_at = g.generation == generation;
            if (looked_at && (went || has_gone(g.pid, g.channel))) replace(g);
            tick = g.tick;
        }
        if (std::chrono::steady_clock::now() < next_tick) continue;
        next_tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(LOOK_EVERY_MS);
        if (tick) tick();
    }
}

void start_watching_guardian() {
    static std::once_flag started;
    std::call_once(started, [] {
        try {
            std::thread(look_after_guardian).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the guardian is still replaced when a message fails.
        }
    });
}

void fork_first_guardian() {
    static std::once_flag forked;
    std::call_once(forked, [] {
        Guardian& g = guardian();
        std::lock_guard lock(g.mutex);
        fork_guardian(g);
    });
}

}  // namespace

Lifeline prepare_lifeline() {
    fork_first_guardian();
    start_watching_guardian();
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    // A guardian that is not ready yet is awaited only when a child is about to need it, so
    // that a launcher that starts it early does not wait for it to be scheduled.
    confirm(g);
    if (g.channel < 0) replace(g);
    const int copy = g.channel < 0 ? -1 : ::fcntl(g.channel, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    return Lifeline{::getpid(), copy, g.generation, false};
}

void release_lifeline(Lifeline& lifeline) {
    if (lifeline.guardian >= 0) ::close(lifeline.guardian);
    lifeline.guardian = -1;
}

bool arm_lifeline_in_child(Lifeline& lifeline) noexcept {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return false;
    // The launcher may have died before the call: the signal would then never come.
    if (::getppid() != lifeline.launcher) return false;
    // The child leads its group, so its pid names the group.
    ProcStat self;
    const std::uint64_t start = read_proc_stat(0, self) ? self.start : 0;
    const Message message{static_cast<std::int32_t>(::getpid()), 0, start};
    if (!send_message(lifeline.guardian, message)) lifeline.unheard = true;
    return true;
}

void watch_started(const Lifeline& lifeline, pid_t group) {
    ProcStat leader;
    const std::uint64_t start = read_proc_stat(group, leader) ? leader.start : 0;
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    g.watched[group] = start;
    say_table_full(g);
    // The child told the guardian it knew of; a guardian since replaced, or one that did not
    // take the message, is told here.
    if (lifeline.unheard || lifeline.generation != g.generation) tell(g, Message{group, 0, start});
}

void watch_escaped_group(pid_t group) {
    if (group <= 0) return;
    ProcStat leader;
    std::uint64_t start = 0;  // without a leader: the group's members, while there are any
    if (read_proc_stat(group, leader)) {
        start = leader.start;
    } else if (::kill(-group, 0) != 0) {
        return;
    }
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    if (g.watched.contains(group)) return;
    g.watched[group] = start;
    g.escaped.insert(group);
    say_table_full(g);
    tell(g, Message{group, 0, start});
}

bool is_watched(pid_t group) {
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    return g.watched.contains(group);
}

void unwatch_group(pid_t group) {
    if (group <= 0) return;
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    g.watched.erase(group);
    g.escaped.erase(group);
    say_table_full(g);
    if (g.channel < 0) return;
    tell(g, Message{-group, 0, 0});
}

void end_escaped_group(pid_t group) {
    Guardian& g = guardian();
    {
        std::lock_guard lock(g.mutex);
        const auto found = g.watched.find(group);
        if (found == g.watched.end() || !g.escaped.contains(group)) return;
        if (same_leader(group, found->second)) ::kill(-group, SIGKILL);
    }
    unwatch_group(group);
}

void forget_ended_escapes() {
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    for (auto it = g.escaped.begin(); it != g.escaped.end();) {
        const pid_t group = *it;
        ProcStat leader;
        const bool has_leader = read_proc_stat(group, leader) && leader.state != 'Z';
        const std::uint64_t start = g.watched[group];
        // A group without its leader lives while it has members; its id is not handed out
        // again meanwhile.
        const bool lives = has_leader ? start == 0 || leader.start == start
                                      : ::kill(-group, 0) == 0 || errno != ESRCH;
        if (lives) {
            ++it;
            continue;
        }
        it = g.escaped.erase(it);
        g.watched.erase(group);
        tell(g, Message{-group, 0, 0});
    }
}

void start_lifeline() {
    // Kept across exec: a launcher started by one of ours (a test's helper, a child that
    // starts the window) would otherwise reap the orphans of everything it starts.
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    // Before the guardian, which ends the children's cgroup too.
    prepare_child_cgroup();
    fork_first_guardian();
    start_watching_guardian();
}

pid_t guardian_pid() {
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    return g.pid;
}

void on_lifeline_tick(void (*hook)()) {
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    g.tick = hook;
}

void resume_guardian() {
    Guardian& g = guardian();
    std::lock_guard lock(g.mutex);
    if (g.pid > 0) ::kill(g.pid, SIGCONT);
}

}  // namespace rovu
