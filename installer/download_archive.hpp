#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/child_process.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

inline constexpr std::chrono::milliseconds DOWNLOAD_POLL_INTERVAL{250};

// Fetches `url` into `file` with curl in the background, reporting "downloading" progress
// while it runs. Success means the archive is complete at `file`; a failure is the reason
// the source is refused (the file is then gone).
Result<void> download_archive(AppHandle& app, const std::string& url,
                              const std::filesystem::path& file, std::uint64_t total);

// Polls a started download until it ends: one "downloading" event per poll while it runs,
// measured from the file's size on disk. Answers the raw wait status, or the reason when
// the process can no longer be waited for.
Result<int> watch_download(AppHandle& app, Child& download, const std::string& url,
                           const std::filesystem::path& file, std::uint64_t total);

}  // namespace rovu
