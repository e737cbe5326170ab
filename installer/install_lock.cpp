#include "installer/install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "base/proc_stat.hpp"
#include "base/utf8.hpp"

namespace rovu {
namespace {

// Short enough that a holder that ends is followed almost at once; the kernel offers no wait
// for a lock with a time limit, so the lock is tried again at this pace.
constexpr std::chrono::milliseconds RETRY_INTERVAL{100};
constexpr std::chrono::seconds TELL_EVERY{1};

void record_holder(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0) return;
    // Only a courtesy to whoever waits next: a failed write changes nothing about the lock.
    (void)!::pwrite(fd, text.data(), text.size(), 0);
}

// What /proc says of a process (its name, its state), or nothing when it cannot be seen
// (gone, or in another pid namespace).
using Seen = ProcStat;

std::optional<Seen> look_at(pid_t pid) {
    Seen seen;
    if (pid <= 0 || !read_proc_stat(pid, seen)) return std::nullopt;
    return seen;
}

bool stopped(const Seen& seen) {
    return seen.state == 'T' || seen.state == 't';
}

std::string holder_text(pid_t pid, const std::optional<Seen>& seen) {
    if (pid <= 0) return "a process that has not said which";
    std::string text = "process " + std::to_string(pid);
    if (seen && seen->name[0] != '\0') text += ", " + lossy_utf8(seen->name);
    return text;
}

std::optional<std::uint64_t> size_of(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string seconds_text(std::chrono::milliseconds span) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

int try_lock(int fd) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

pid_t lock_holder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

Result<UniqueFd> take_install_lock(int root, const std::filesystem::path& name,
                                   const std::filesystem::path& shown, const LockWait& wait) {
    int fd;
    do {
        // Never through a link: the lock file is ours, and its holder's id is written to it.
        fd = ::openat(root, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    UniqueFd lock(fd);
    if (!lock) return fail("could not open " + display_path(shown) + ": " + os_error_text(errno));

    using Clock = std::chrono::steady_clock;
    const auto waiting_since = Clock::now();
    auto last_progress = waiting_since;
    auto last_growth = waiting_since;
    auto last_told = Clock::time_point{};
    std::optional<std::uint64_t> last_size = size_of(wait.download);
    for (;;) {
        const int code = try_lock(lock.get());
        if (code == 0) {
            record_holder(lock.get());
            return lock;
        }
        if (code != EWOULDBLOCK)
            return fail("could not lock " + display_path(shown) + ": " + os_error_text(code));

        const pid_t holder = lock_holder(lock.get());
        const std::optional<Seen> seen = look_at(holder);
        const auto now = Clock::now();
        const std::optional<std::uint64_t> size = size_of(wait.download);
        if (size != last_size) last_growth = now;
        if (size != last_size || (seen && !stopped(*seen))) last_progress = now;
        last_size = size;
        if (now - last_progress >= wait.no_progress_limit)
            return fail("gave up waiting for another install of the Node runtime (" +
                        holder_text(holder, seen) + "): it has made no progress for " +
                        seconds_text(wait.no_progress_limit) +
                        " \u2014 it may be stopped; end it and try again");
        if (now - last_growth >= wait.running_limit)
            return fail("gave up waiting for another install of the Node runtime (" +
                        holder_text(holder, seen) + "): it has run for " +
                        seconds_text(wait.running_limit) +
                        " without getting any further \u2014 end it and try again");
        // A holder that has just taken the lock writes its id a moment later; one that never
        // does (an older Rovu) is told of without it after a while.
        const bool known = holder > 0 || now - waiting_since >= TELL_EVERY;
        if (wait.waiting && known && now - last_told >= TELL_EVERY) {
            wait.waiting("waiting for another install of the Node runtime to finish (" +
                         holder_text(holder, seen) + ")");
            last_told = now;
        }
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
}

}  // namespace rovu
