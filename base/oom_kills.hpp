#pragma once
// How many processes the kernel's out-of-memory killer has ended in the launcher's memory
// cgroup. WebKit says only that its web process "crashed" when the kernel kills it for
// memory; the cgroup's count, read before and after, tells that death from a crash. The
// count is the cgroup's own and its descendants', for a memory limit of the cgroup's or the
// machine running out alike (the kernel counts the victim's cgroup either way).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rovu {

// A process's cgroup folder, from its /proc/PID/cgroup and /proc/PID/mountinfo texts: on the
// unified hierarchy (its "0::" line and the cgroup2 mount) when `unified`, else on the v1
// hierarchy mounted with the memory controller. Empty when that hierarchy is not mounted.
std::string memory_cgroup_dir(std::string_view cgroups, std::string_view mountinfo, bool unified);

// The "oom_kill N" count in a cgroup's memory.events (v2) or memory.oom_control (v1) text.
std::optional<std::uint64_t> oom_kill_count(std::string_view events);

// The launcher's count now; nothing where there is no memory cgroup to read.
std::optional<std::uint64_t> own_oom_kills();

}  // namespace rovu
