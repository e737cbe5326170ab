#include "installer/download_archive.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <thread>

#include "base/bounded_tail.hpp"
#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "base/process_end.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/report_progress.hpp"
#include "installer/shell_command.hpp"
#include "installer/write_fault.hpp"

namespace rovu {
namespace {

// curl's exit code for "could not write what arrived" (a full disk, a read-only folder).
constexpr int CURL_WRITE_ERROR = 23;

// What curl could not write, in the system's words where writing there again fails.
std::string write_failure_text(const std::filesystem::path& file, std::string_view curl_said) {
    if (const int code = write_fault(file); code != 0) return os_error_text(code);
    // Room again by now: what curl said is all there is to go on.
    return curl_said.empty() ? std::string("curl could not write it") : std::string(curl_said);
}

}  // namespace

expected<void, DownloadFailure> download_archive(AppHandle& app, const std::string& url,
                                                 const std::filesystem::path& file,
                                                 std::uint64_t total,
                                                 std::chrono::milliseconds stall_limit) {
    // Progress always starts from an empty file, whatever an earlier attempt left behind.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);

    const std::string command = "exec curl -fsSL --max-time " +
                                std::to_string(DOWNLOAD_TIME_LIMIT.count()) +
                                " --retry 2 --retry-delay 2 -C - '" + shell_quoted(url) + "' -o '" +
                                shell_quoted(file.native()) + "'";
    auto download = start_shell(command, curl_environment(url));
    if (!download) return unexpected(DownloadFailure{"could not be reached: " + download.error()});

    auto ended = watch_download(app, *download, url, file, total, stall_limit);
    if (ended && exited_with(ended->status, 0)) return {};
    DownloadFailure failure;
    if (!ended) {
        failure.text = ended.error();
    } else if (ended->too_slow) {
        failure.text = *ended->too_slow;
    } else if (!ended->stalled && exited_with(ended->status, CURL_WRITE_ERROR)) {
        failure.text = "could not write " + display_path(file) + ": " +
                       write_failure_text(file, trim_unicode(lossy_utf8(ended->err)));
        failure.stops_install = true;
    } else {
        failure.text = "the source stopped responding";
    }
    std::filesystem::remove(file, ignored);
    return unexpected(std::move(failure));
}

namespace {

std::uint64_t size_on_disk(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// What curl says on stderr, read as it comes so that it can never fill the pipe and stall
// curl. Only the end is kept: curl's last line says why it gave up.
class ErrTail {
  public:
    explicit ErrTail(UniqueFd fd) : fd_(std::move(fd)) {
        if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    }
    int fd() const { return fd_ ? fd_.get() : -1; }
    void drain() {
        if (!fd_) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read_retrying(fd_.get(), buffer, sizeof buffer);
            if (n <= 0) {
                if (n == 0) fd_ = UniqueFd();  // end of stream: stop watching it
                return;
            }
            text_.add(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
    std::string text() const { return text_.text(); }

  private:
    static constexpr std::size_t KEEP = 4 << 10;
    UniqueFd fd_;
    BoundedTail text_{KEEP};
};

// Waits one poll interval, but no longer than the download runs: the install goes on the
// moment curl is done instead of idling out the rest of the interval. What curl says in the
// meantime is taken in. Signals do not cut the wait short.
void pause_between_polls(const UniqueFd& ended, ErrTail& err) {
    const auto until = std::chrono::steady_clock::now() + DOWNLOAD_POLL_INTERVAL;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd watched[2] = {{ended ? ended.get() : -1, POLLIN, 0}, {err.fd(), POLLIN, 0}};
        const int rc = ::poll(watched, 2, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
            std::this_thread::sleep_until(until);
            return;
        }
        if (watched[1].revents != 0) err.drain();
        if (watched[0].revents != 0) return;
    }
}

}  // namespace

namespace {

// Why a download is refused as too slow, or nothing while it may still finish in time.
std::optional<std::string> too_slow(std::uint64_t size, std::uint64_t total,
                                    std::chrono::steady_clock::duration elapsed) {
    // Nothing at all is the stall watch's to judge.
    if (total == 0 || size == 0 || size >= total || elapsed < RATE_JUDGED_AFTER)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double rate = static_cast<double>(size) / seconds;  // bytes a second
    const double needed = static_cast<double>(total) / rate;
    if (needed <= static_cast<double>(DOWNLOAD_TIME_LIMIT.count())) return std::nullopt;
    // to_chars, not printf: the window runs in the user's locale, which may write 0,5.
    char rate_text[32];
    const auto written = std::to_chars(rate_text, rate_text + sizeof rate_text, rate / 1024,
                                       std::chars_format::fixed, 1);
    const auto minutes = static_cast<long long>(std::ceil(needed / 60));
    return "the source was too slow: " + std::string(rate_text, written.ptr) +
           " KiB/s would take " + std::to_string(minutes) + " min for the archive, past the " +
           std::to_string(DOWNLOAD_TIME_LIMIT.count() / 60) + " min limit";
}

}  // namespace

Result<DownloadEnd> watch_download(AppHandle& app, Child& download, const std::string& url,
                                   const std::filesystem::path& file, std::uint64_t total,
                                   std::chrono::milliseconds stall_limit) {
    const UniqueFd ended = open_pidfd(download.pid());
    ErrTail err(download.take_stderr());
    std::uint64_t last_size = 0;
    const auto started = std::chrono::steady_clock::now();
    auto last_growth = started;
    for (;;) {
        const Poll status = download.try_wait();
        if (status.is == Poll::Is::unknown)
            return fail("lost contact with the source: " + status.error.text());
        if (status.ended()) {
            err.drain();
            return DownloadEnd{status.status, err.text(), false, std::nullopt};
        }
        const std::uint64_t size = size_on_disk(file);
        const auto now = std::chrono::steady_clock::now();
        if (size != last_size) {
            last_size = size;
            last_growth = now;
        } else if (now - last_growth >= stall_limit) {
            // curl's own limit is for slow downloads that still move; one that has stopped
            // moving is given up here, so that the next source gets its turn.
            download.kill(SIGKILL);
            auto killed = download.wait();
            if (!killed) return fail("lost contact with the source: " + killed.error().text());
            err.drain();
            return DownloadEnd{*killed, err.text(), true, std::nullopt};
        }
        if (auto slow = too_slow(size, total, now - started)) {
            // curl would keep at it until its time limit, and then start again.
            download.kill(SIGKILL);
            auto killed = download.wait();
            if (!killed) return fail("lost contact with the source: " + killed.error().text());
            err.drain();
            return DownloadEnd{*killed, err.text(), false, std::move(slow)};
        }
        report_progress(app, "downloading", size, total, url);
        pause_between_polls(ended, err);
    }
}

}  // namespace rovu
