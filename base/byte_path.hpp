#pragma once
// File-system paths are bytes (std::filesystem::path holds them unchanged on POSIX).
// They are decoded only to be shown, and compared by their components.
#include <filesystem>
#include <string>

namespace rovu {

namespace fs = std::filesystem;

// The path as text for messages: invalid UTF-8 becomes U+FFFD.
std::string display_path(const fs::path& path);

// True when both paths have the same components: repeated separators, a trailing
// separator and interior "." components make no difference. Nothing touches the disk.
bool same_path(const fs::path& a, const fs::path& b);

// $HOME as a path; when HOME is unset or empty, the home of the user's entry in the system's
// user database. The empty path only when neither names one: callers then have no home to
// work in, and a path relative to whatever the working directory happens to be would not be
// found again from another one.
fs::path home_dir();

}  // namespace rovu
