#pragma once
// Replacing a small file whole or not at all.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace rovu {

// Writes `text` to a new file beside `file` (created exclusively with `mode`, so never
// through a link someone placed there), syncs it and renames it over `file`. A failure
// leaves the old file as it was, removes the new one and names the path it failed on.
Result<void> replace_file_whole(const std::filesystem::path& file, std::string_view text,
                                mode_t mode);

}  // namespace rovu
