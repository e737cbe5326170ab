#pragma once
// What the installer fetches and from where. The application always installs the pinned
// plan; support tools and tests may hand it another (a private mirror, a test archive).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace rovu {

struct PinnedBuild {
    std::string os, arch, sha256;
};

// A download whose file has not grown for this long is ended and its source refused: a source
// that sent the headers and then fell silent would otherwise hold the install for curl's
// whole time limit, three times over with its retries. Another install that holds the lock
// and makes no progress for as long is given up on by whoever waits for it.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_LIMIT{60};

struct InstallPlan {
    std::string version;               // release tag with its leading v
    std::vector<PinnedBuild> builds;   // looked up by this platform's os and arch
    std::vector<std::string> sources;  // base URLs without a trailing slash, tried in order
    std::chrono::milliseconds stall_limit = DOWNLOAD_STALL_LIMIT;
};

// A plan is a few hundred bytes; anything past this is not a plan (and /dev/zero never ends).
inline constexpr std::size_t MAX_PLAN_FILE_BYTES = 64 << 10;

// NODE_VERSION, PINNED_BUILDS and NODE_SOURCES as one plan.
InstallPlan pinned_plan();

// A plan file: {"version":"v22.23.2","sources":["http://127.0.0.1:PORT/dist"],
// "builds":[{"os":"linux","arch":"x64","sha256":"..."}]}, optionally with "stall_seconds"
// (1 to 3600) in place of DOWNLOAD_STALL_LIMIT. Missing, unreadable, oversized or malformed
// files fail with a message that says which and why.
Result<InstallPlan> load_install_plan(const std::filesystem::path& file);

}  // namespace rovu
