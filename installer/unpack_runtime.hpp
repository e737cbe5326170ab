#pragma once
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// Reports "unpacking", creates node.staging afresh in the folder open at `root` (whose path
// is `staging_dir`'s parent) and extracts the archive's contents (without its top-level
// folder) into it. Both paths are absolute. A full disk is said in the system's words with
// the folder's path. The archive stays when this fails; what was extracted is the caller's
// to remove.
Result<void> unpack_runtime(AppHandle& app, int root, const std::filesystem::path& archive,
                            const std::filesystem::path& staging_dir, std::uint64_t total);

}  // namespace rovu
