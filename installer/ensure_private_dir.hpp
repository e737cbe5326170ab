#pragma once
#include <filesystem>

#include "base/result.hpp"

namespace rovu {

// Makes `dir` exist (parents too) and keeps others from writing to it: a new directory is
// 700, an existing one loses group and other write. Fails with "could not create {dir}: "
// (or "could not inspect") and the system's error text when it cannot be created or
// inspected, or is not a directory; a failure to change its permissions is ignored.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace rovu
