#pragma once
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

// Reports "unpacking", creates `staging_dir` afresh and extracts the archive's contents
// (without its top-level folder) into it. The archive stays when this fails; what was
// extracted is the caller's to remove.
Result<void> unpack_runtime(AppHandle& app, const std::filesystem::path& archive,
                            const std::filesystem::path& staging_dir, std::uint64_t total);

}  // namespace rovu
