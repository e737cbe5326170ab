#pragma once
// Reading a small file whole; replacing one whole or not at all.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace rovu {

// The whole of the small file at `path` (a /proc or /sys entry, a setting); empty where it
// cannot be read.
std::string read_small_file(const std::string& path);

// Writes `text` to a new file beside `file` (created exclusively with `mode`, so never
// through a link someone placed there), syncs it and renames it over `file`. A failure
// leaves the old file as it was, removes the new one and names the path it failed on.
Result<void> replace_file_whole(const std::filesystem::path& file, std::string_view text,
                                mode_t mode);

}  // namespace rovu
