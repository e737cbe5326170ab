#include "installer/download_archive.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "installer/report_progress.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

Result<void> download_archive(AppHandle& app, const std::string& url,
                              const std::filesystem::path& file, std::uint64_t total) {
    // Progress always starts from an empty file, whatever an earlier attempt left behind.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);

    const std::string command = "exec curl -fsSL --max-time 900 --retry 2 --retry-delay 2 -C - '" +
                                shell_quoted(url) + "' -o '" + shell_quoted(file.native()) + "'";
    auto download = start_shell(command);
    if (!download) return fail("could not be reached: " + download.error());

    auto status = watch_download(app, *download, url, file, total);
    if (status && exited_with(*status, 0)) return {};
    std::filesystem::remove(file, ignored);
    if (!status) return fail(status.error());
    return fail("the source stopped responding");
}

namespace {

// Raw wait statuses are never negative, so this can stand for "not ended yet".
constexpr int STILL_RUNNING = -1;

// Child::try_wait cannot tell "still running" from "cannot be asked"; the download must.
expected<int, OsError> poll_end(Child& child) {
    if (child.reaped()) return child.try_wait().value_or(STILL_RUNNING);
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(child.pid(), &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return unexpected(last_os_error());
    return rc == 0 ? STILL_RUNNING : status;
}

std::uint64_t size_on_disk(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// A descriptor that becomes readable when the process ends, where the system offers one.
UniqueFd end_watch(pid_t pid) {
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return UniqueFd();
#endif
}

// Waits one poll interval, but no longer than the download runs: the install goes on the
// moment curl is done instead of idling out the rest of the interval. Signals do not cut
// the wait short.
void pause_between_polls(const UniqueFd& ended) {
    if (!ended) {
        std::this_thread::sleep_for(DOWNLOAD_POLL_INTERVAL);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + DOWNLOAD_POLL_INTERVAL;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd watched{ended.get(), POLLIN, 0};
        const int rc = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) std::this_thread::sleep_until(until);
        return;
    }
}

}  // namespace

Result<int> watch_download(AppHandle& app, Child& download, const std::string& url,
                           const std::filesystem::path& file, std::uint64_t total) {
    const UniqueFd ended = end_watch(download.pid());
    for (;;) {
        auto status = poll_end(download);
        if (!status) return fail("lost contact with the source: " + status.error().text());
        if (*status != STILL_RUNNING) return *status;
        report_progress(app, "downloading", size_on_disk(file), total, url);
        pause_between_polls(ended);
    }
}

}  // namespace rovu
