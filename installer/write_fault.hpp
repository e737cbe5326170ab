#pragma once
// curl and tar say only that they could not write ("Failure writing output to destination",
// "Wrote only 5632 of 10240 bytes"); the system's own words come from writing there again.
#include <filesystem>

namespace rovu {

// Appends 64 KiB of zeros to `file` (creating it, never through a link) and flushes them, and
// answers the errno that stopped it, or 0 when all of it was written. What is written is
// left for the caller to remove with the folder or file it belongs to.
int write_fault(const std::filesystem::path& file);

}  // namespace rovu
