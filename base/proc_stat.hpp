#pragma once
// What the system says of a process in /proc/PID/stat: enough to tell a process from a later
// one that got its pid, to see that it is stopped or ended, and to know its group.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace rovu {

struct ProcStat {
    char name[64] = {};  // the process's name as the system keeps it (at most 15 bytes)
    char state = '?';    // R, S, D, T (stopped), t (traced), Z (ended, not collected), ...
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    std::uint64_t start = 0;  // clock ticks after boot: with the pid, names one process
};

// Reads /proc/PID/stat (`pid` 0: this process). Async-signal-safe: no allocation, no locks.
bool read_proc_stat(pid_t pid, ProcStat& out) noexcept;

// Where this process's command line lies in its memory (what /proc/self/cmdline shows).
// Async-signal-safe.
bool read_own_argument_area(std::uintptr_t& begin, std::uintptr_t& end) noexcept;

// The children of `pid`, of all its threads (0: this process). Empty where the system does
// not list them.
std::vector<pid_t> children_of(pid_t pid);

// `root` and every process under it, parents before children, `root` first (0: this
// process), 4096 at the most: a fork bomb must not hold its caller for long.
std::vector<pid_t> tree_of(pid_t root);

}  // namespace rovu
