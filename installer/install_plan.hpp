#pragma once
// What the installer fetches and from where. The application always installs the pinned
// plan; support tools and tests may hand it another (a private mirror, a test archive).
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace rovu {

struct PinnedBuild {
    std::string os, arch, sha256;
};

struct InstallPlan {
    std::string version;               // release tag with its leading v
    std::vector<PinnedBuild> builds;   // looked up by this platform's os and arch
    std::vector<std::string> sources;  // base URLs without a trailing slash, tried in order
};

// NODE_VERSION, PINNED_BUILDS and NODE_SOURCES as one plan.
InstallPlan pinned_plan();

// A plan file: {"version":"v22.23.2","sources":["http://127.0.0.1:PORT/dist"],
// "builds":[{"os":"linux","arch":"x64","sha256":"..."}]}. Missing, unreadable or malformed
// files fail with a message that says which and why.
Result<InstallPlan> load_install_plan(const std::filesystem::path& file);

}  // namespace rovu
