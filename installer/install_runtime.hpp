#pragma once
// The installer's top-level sequence: from "is there already a usable runtime?" to a
// verified, unpacked, recorded and proven one under ~/.rovu/node.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "installer/install_plan.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

// Everything the installer touches, under the home directory (relative when HOME is unset).
struct InstallPaths {
    std::filesystem::path root;         // ~/.rovu
    std::filesystem::path tmp;          // ~/.rovu/tmp
    std::filesystem::path runtime_dir;  // ~/.rovu/node
    std::filesystem::path executable;   // ~/.rovu/node/bin/node
    std::filesystem::path record;       // ~/.rovu/node-install.json
};

InstallPaths install_paths();

// The source whose archive passed the checksum, and what was passed over before it.
struct ChosenSource {
    std::string url;
    std::uint64_t total = 0;
    std::vector<std::string> refused;
};

// Walks `plan.sources` in order: probe, download, verify. Answers the first source whose
// archive matches `sha256`; fails with the message that ends the install, which is the list
// of refusals when every source was refused.
Result<ChosenSource> try_sources(AppHandle& app, const InstallPlan& plan,
                                 const std::string& archive,
                                 const std::filesystem::path& download_path,
                                 const std::string& sha256);

// The installer proper: the executable's path text, or the message the command fails with.
Result<std::string> install_runtime(AppHandle& app, const InstallPlan& plan);

// install_runtime, writing the failure record for every message it returns.
Result<std::string> run_install(AppHandle& app, const InstallPlan& plan);

}  // namespace rovu
