#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "base/above_standard_streams.hpp"
#include "base/child_cgroup.hpp"

namespace rovu {
namespace {

// Made before the guardian is forked, so that it has them too; never changed afterwards.
char child_dir[1024];
char kill_file[1100];
char events_file[1100];
int procs_fd = -1;

// The launcher's own cgroup on the unified (v2) hierarchy, "" when there is none.
std::string own_cgroup() {
    std::ifstream cgroups("/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);)
        if (line.starts_with("0::")) return line.substr(3);
    return {};
}

// Where the unified hierarchy is mounted, "" when it is not.
std::string unified_mount() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        // id parent major:minor root mount-point ...
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at == std::string::npos) continue;
        return line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    }
    return {};
}

bool copy_into(char* target, std::size_t size, const std::string& text) {
    if (text.size() + 1 > size) return false;
    std::memcpy(target, text.c_str(), text.size() + 1);
    return true;
}

void write_to(const char* path, const char* text) noexcept {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, text, std::strlen(text));
    ::close(fd);
}

bool is_empty() noexcept {
    const int fd = ::open(events_file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return true;
    buffer[n] = '\0';
    return std::strstr(buffer, "populated 0") != nullptr;
}

}  // namespace

void prepare_child_cgroup() {
    const std::string own = own_cgroup();
    const std::string mount = unified_mount();
    // The root cgroup belongs to the whole machine, not to this application.
    if (own.empty() || own == "/" || mount.empty()) return;
    const std::string dir = mount + own + "/app-children-" + std::to_string(::getpid());
    if (!copy_into(child_dir, sizeof child_dir, dir) ||
        !copy_into(kill_file, sizeof kill_file, dir + "/cgroup.kill") ||
        !copy_into(events_file, sizeof events_file, dir + "/cgroup.events"))
        return;
    if (::mkdir(child_dir, 0755) != 0 && errno != EEXIST) {
        child_dir[0] = '\0';
        return;
    }
    const int fd =
        above_standard_streams(::open((dir + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
    // Without cgroup.kill (kernels before 5.14) the cgroup could not be ended whole.
    if (fd < 0 || ::access(kill_file, W_OK) != 0) {
        if (fd >= 0) ::close(fd);
        ::rmdir(child_dir);
        child_dir[0] = '\0';
        return;
    }
    procs_fd = fd;
}

int child_cgroup_procs() {
    return procs_fd;
}

void enter_child_cgroup(int procs) noexcept {
    if (procs >= 0) (void)!::write(procs, "0", 1);
}

void kill_child_cgroup() noexcept {
    if (child_dir[0] != '\0') write_to(kill_file, "1");
}

void remove_child_cgroup() noexcept {
    if (child_dir[0] == '\0') return;
    constexpr int TRIES = 100;  // a second at most
    const timespec pause{0, 10'000'000};
    for (int i = 0; i < TRIES && !is_empty(); ++i) ::nanosleep(&pause, nullptr);
    ::rmdir(child_dir);
}

}  // namespace rovu
