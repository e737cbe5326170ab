#pragma once
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

// Reports "unpacking", then extracts the archive's contents (without its top-level folder)
// into `runtime_dir`, over whatever is there. The archive stays when this fails.
Result<void> unpack_runtime(AppHandle& app, const std::filesystem::path& archive,
                            const std::filesystem::path& runtime_dir, std::uint64_t total);

}  // namespace rovu
