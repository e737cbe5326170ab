/*
 * Finds which cgroup folder counts this process's memory, then parses the kill counter kept there.
 * own_oom_kills reads two /proc texts, and memory_cgroup_dir joins the process's path from one to
 * the mount point that mount_of finds in the other. The v1 hierarchy is looked up only when the
 * unified one has no memory controller for this process. Nothing is kept between calls, so each
 * call finds the folder afresh.
 */
#include <sstream>
#include <vector>

#include "base/oom_kills.hpp"
#include "base/whole_file.hpp"

namespace rovu {
namespace {

// The parts are views into `text` and last only as long as its characters do. Empty parts are
// kept, so field positions hold: "a,,b" split by ',' gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = text.find(by, from);
        parts.push_back(
            text.substr(from, to == std::string_view::npos ? text.size() - from : to - from));
        if (to == std::string_view::npos) break;
        from = to + 1;
    }
    return parts;
}

bool has_word(std::string_view list, std::string_view word) {
    for (std::string_view part : split(list, ','))
        if (part == word) return true;
    return false;
}

// The mount point of the first cgroup mount of `type` ("cgroup2", or "cgroup" with the
// "memory" option) in a mountinfo text.
std::string mount_of(std::string_view mountinfo, bool v2) {
    for (std::string_view line : split(mountinfo, '\n')) {
        // The number of optional fields before the dash varies, so the fields after it are counted
        // from the dash and not from the start of the line.
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
        if (before.size() < 5 || after.size() < 3) continue;
        // The root of the mount must be the hierarchy's: a bind of a sub-folder would need
        // the path taken apart.
        if (before[3] != "/") continue;
        if (v2 ? after[0] == "cgroup2" : after[0] == "cgroup" && has_word(after[2], "memory"))
            return std::string(before[4]);
    }
    return {};
}

}  // namespace

std::string memory_cgroup_dir(std::string_view cgroups, std::string_view mountinfo, bool unified) {
    for (std::string_view line : split(cgroups, '\n')) {
        // id:controllers:path
        const std::size_t first = line.find(':');
        // With no first colon, `first + 1` wraps to 0 and this search finds nothing either, so the
        // check below is reached without an out-of-range access.
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // "0::/app" counts as v2, "4:cpu,memory:/app" as v1.
        const bool v2 = line.substr(0, first) == "0" && controllers.empty();
        if (v2 != unified || (!v2 && !has_word(controllers, "memory"))) continue;
        const std::string mount = mount_of(mountinfo, v2);
        if (mount.empty()) continue;
        // The path starts with a slash of its own: "/sys/fs/cgroup" and "/app" give
        // "/sys/fs/cgroup/app". The root path adds nothing, which avoids a trailing slash.
        return path == "/" ? mount : mount + std::string(path);
    }
    return {};
}

std::optional<std::uint64_t> oom_kill_count(std::string_view events) {
    for (std::string_view line : split(events, '\n')) {
        // The space in the prefix keeps the v1 line "oom_kill_disable 0" from matching.
        if (!line.starts_with("oom_kill ")) continue;
        std::uint64_t count = 0;
        const std::string_view digits = line.substr(9);
        if (digits.empty()) return std::nullopt;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            count = count * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return count;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> own_oom_kills() {
    const std::string cgroups = read_small_file("/proc/self/cgroup");
    const std::string mountinfo = read_small_file("/proc/self/mountinfo");
    // The unified hierarchy counts memory only where its memory controller is there.
    std::string unified_dir = memory_cgroup_dir(cgroups, mountinfo, true);
    bool unified = false;
    if (!unified_dir.empty()) {
        std::istringstream controllers(read_small_file(unified_dir + "/cgroup.controllers"));
        for (std::string word; controllers >> word;) unified = unified || word == "memory";
    }
    const std::string dir = unified ? unified_dir : memory_cgroup_dir(cgroups, mountinfo, false);
    if (dir.empty()) return std::nullopt;
    return oom_kill_count(
        read_small_file(dir + (unified ? "/memory.events" : "/memory.oom_control")));
}

}  // namespace rovu
