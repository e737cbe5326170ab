#pragma once
// The installer's top-level sequence: from "is there already a usable runtime?" to one that
// was verified, unpacked, proven to run, renamed into ~/.rovu/node and then recorded.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "installer/install_plan.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// Everything the installer touches, under the home directory (home_dir()).
struct InstallPaths {
    std::filesystem::path root;         // ~/.rovu
    std::filesystem::path tmp;          // ~/.rovu/tmp
    std::filesystem::path runtime_dir;  // ~/.rovu/node
    std::filesystem::path executable;   // ~/.rovu/node/bin/node, as installed_node_path
    std::filesystem::path record;       // ~/.rovu/node-install.json
    std::filesystem::path staging;      // ~/.rovu/node.staging
    std::filesystem::path retired;      // ~/.rovu/node.old
    std::filesystem::path lock;         // ~/.rovu/install.lock
};

inline constexpr const char* LOCK_NAME = "install.lock";

// The paths, all absolute, or the message that there is no home to install into.
Result<InstallPaths> install_paths();

// The source whose archive passed the checksum, and what was passed over before it.
struct ChosenSource {
    std::string url;
    std::uint64_t total = 0;
    std::vector<std::string> refused;
};

// Walks `plan.sources` in order: probe, download, verify. Answers the first source whose
// archive matches `sha256`; fails with the message that ends the install, which is the list
// of refusals when every source was refused, or what stopped it (the archive could not be
// written, the checksum could not be computed).
Result<ChosenSource> try_sources(AppHandle& app, const InstallPlan& plan,
                                 const std::string& archive,
                                 const std::filesystem::path& download_path,
                                 const std::string& sha256);

// The installer proper: the executable's path text, or the message the command fails with.
// Holds the install lock of the home from its first change under ~/.rovu to its end, and
// writes the install record before letting go of it: the success form once the runtime is
// in place, the failure form (timed from `started`) for every message returned while it held
// the lock. A failure before the lock is held (no home, ~/.rovu unusable, another install
// stuck) leaves the record of the last attempt that got that far.
Result<std::string> install_runtime(AppHandle& app, const InstallPlan& plan, MonotonicTime started);

// install_runtime, timed from this call.
Result<std::string> run_install(AppHandle& app, const InstallPlan& plan);

}  // namespace rovu
