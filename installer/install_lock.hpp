#pragma once
// One install at a time per home, across processes: two windows, or a window and
// rovu-doctor, would otherwise download into the same file and unpack over each other.
#include <filesystem>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

// Opens (creating it if need be) `file` and waits for an exclusive lock on it. The lock
// lasts as long as the descriptor, and the kernel drops it when a holder dies, however it
// dies. Fails with "could not open {file}: " or "could not lock {file}: " and the system's
// text.
Result<UniqueFd> take_install_lock(const std::filesystem::path& file);

}  // namespace rovu
