#pragma once
// What the system says of a process the test started, read from /proc.
#include <sys/types.h>

#include <filesystem>

#include "base/proc_stat.hpp"

namespace rovu::testing {

enum class Seen { absent, alive, zombie };

// Gone (reaped, or reaped while we read), alive, or ended but not yet collected.
inline Seen look_at(pid_t pid) {
    ProcStat stat;
    if (pid <= 0 || !read_proc_stat(pid, stat)) return Seen::absent;
    return stat.state == 'Z' ? Seen::zombie : Seen::alive;
}

// True once `pid` has ended: no such process, or only its zombie is left.
inline bool ended(pid_t pid) {
    return look_at(pid) != Seen::alive;
}

// How many threads this process has now.
inline std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

}  // namespace rovu::testing
