#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/child_process.hpp"
#include "base/expected.hpp"
#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

inline constexpr std::chrono::milliseconds DOWNLOAD_POLL_INTERVAL{250};

// curl's limit for one whole transfer (--max-time).
inline constexpr std::chrono::seconds DOWNLOAD_TIME_LIMIT{900};

// How long a download runs before its rate is judged against DOWNLOAD_TIME_LIMIT. A trickle
// that never stops for the stall watch would otherwise run into curl's limit, and again for
// each of curl's retries: some 45 minutes for one source. A minute evens out a slow start
// (the connection warming up, a redirect) without holding a hopeless source for long.
inline constexpr std::chrono::seconds RATE_JUDGED_AFTER{60};

// Why a download did not deliver. Most failures are the source's, and the next source is
// tried; a failure to write the file is this machine's, and no other source would fare
// better.
struct DownloadFailure {
    std::string text;  // the refusal reason, or the message that ends the install
    bool stops_install = false;
};

// Fetches `url` into `file` with curl in the background, reporting "downloading" progress
// while it runs, and ending it once the file has not grown for `stall_limit`, or once its
// rate so far could not bring `total` bytes within DOWNLOAD_TIME_LIMIT. Success means
// the archive is complete at `file`; on failure the file is gone.
expected<void, DownloadFailure> download_archive(AppHandle& app, const std::string& url,
                                                 const std::filesystem::path& file,
                                                 std::uint64_t total,
                                                 std::chrono::milliseconds stall_limit);

// How a watched download ended: its raw wait status and what it said on stderr (bounded).
struct DownloadEnd {
    int status = 0;
    std::string err;
    bool stalled = false;  // killed by the watch for not growing
    // Killed by the watch for going too slowly to finish in time: why, in words.
    std::optional<std::string> too_slow;
};

// Polls a started download until it ends: one "downloading" event per poll while it runs,
// measured from the file's size on disk. A download whose file has not grown for
// `stall_limit` is killed, and so is one that, judged from RATE_JUDGED_AFTER on, would need
// more than DOWNLOAD_TIME_LIMIT in all for `total` bytes (when `total` is known). Answers how it
// ended, or the reason when the process can no longer be waited for.
Result<DownloadEnd> watch_download(AppHandle& app, Child& download, const std::string& url,
                                   const std::filesystem::path& file, std::uint64_t total,
                                   std::chrono::milliseconds stall_limit);

}  // namespace rovu
