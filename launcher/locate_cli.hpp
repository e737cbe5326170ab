#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// The package name the CLI marker gives, found by text search, not by reading JSON: after the
// first "package" (with its quotes), and before the next one, what stands between the first
// two double quotes (to the end of that text when there is no second), exactly as written:
// no escape is decoded and no space trimmed. Nothing when there is no "package", or no quote
// after it.
std::optional<std::string> marker_package_name(std::string_view marker);

// The entry script of the CLI shipped under `resource_dir`:
// resources/cli/node_modules/<package>/dist/index.js, the package named by
// resources/cli/bundled.json. Fails with the message the page shows.
Result<std::filesystem::path> locate_cli_in(const std::filesystem::path& resource_dir);

// The same, under the application's resource directory.
Result<std::filesystem::path> locate_cli(AppHandle& app);

}  // namespace rovu
