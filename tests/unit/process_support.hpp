#pragma once
// What the system says of a process the test started, read from /proc.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace rovu::testing {

enum class Seen { absent, alive, zombie };

// Gone (reaped, or reaped while we read), alive, or ended but not yet collected.
inline Seen look_at(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return Seen::absent;
    // The state follows the command name, which may itself hold spaces and parentheses.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return Seen::absent;
    return line[name_end + 2] == 'Z' ? Seen::zombie : Seen::alive;
}

// True once `pid` has ended: no such process, or only its zombie is left.
inline bool ended(pid_t pid) {
    return look_at(pid) != Seen::alive;
}

}  // namespace rovu::testing
