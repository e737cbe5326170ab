/*
 * Walks /proc and kills the processes that hold given pipes, matching them by device and inode.
 * The caller gets each identity from pipe_id and passes the list to kill_holders_of, which asks
 * holds_one_of about one process at a time. Processes that cannot be opened are passed over, so
 * the walk is best effort and reports nothing back.
 */
#include "base/pipe_holders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "base/process_end.hpp"

namespace rovu {
namespace {

bool is_one_of(const struct stat& seen, const std::vector<PipeId>& pipes) {
    // Inode numbers are unique only within a device, so both are compared below.
    if (!S_ISFIFO(seen.st_mode)) return false;
    for (const PipeId& pipe : pipes)
        if (seen.st_dev == pipe.device && seen.st_ino == pipe.inode) return true;
    return false;
}

// Whether the process whose /proc folder is open as `process` holds one of `pipes`.
bool holds_one_of(int process, const std::vector<PipeId>& pipes) {
    const int fd_dir = ::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0) return false;  // not ours to look into, or gone
    // On success the stream owns `fd_dir` and closedir closes it; only a failure leaves it to be
    // closed by hand.
    DIR* fds = ::fdopendir(fd_dir);
    if (!fds) {
        ::close(fd_dir);
        return false;
    }
    bool holds = false;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        struct stat seen {};
        // Through the link: the pipe itself.
        if (::fstatat(fd_dir, entry->d_name, &seen, 0) == 0 && is_one_of(seen, pipes)) {
            holds = true;
            break;
        }
    }
    ::closedir(fds);
    return holds;
}

}  // namespace

std::optional<PipeId> pipe_id(int fd) {
    struct stat seen {};
    if (::fstat(fd, &seen) != 0 || !S_ISFIFO(seen.st_mode)) return std::nullopt;
    return PipeId{seen.st_dev, seen.st_ino};
}

void kill_holders_of(const std::vector<PipeId>& pipes) {
    if (pipes.empty()) return;
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only all-digit names are processes, and the test also keeps std::stoi from throwing on
        // names such as "meminfo". This process is skipped because it may hold ends of the same
        // pipes.
        if (name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
        const UniqueFd process = open_pidfd(static_cast<pid_t>(std::stoi(name)));
        if (!process) continue;
        const int folder =
            ::openat(::dirfd(proc), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        const bool holds = holds_one_of(folder, pipes);
        ::close(folder);
        if (holds) signal_pidfd(process.get(), SIGKILL);
    }
    ::closedir(proc);
}

}  // namespace rovu
