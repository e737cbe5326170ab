#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// The package name the CLI marker gives: the top-level member "package" of the JSON object
// the marker holds, when it is a string, taken as it is written between its quotes (an
// escape such as \u00e9 stays as written, as the folder in node_modules is named by the
// text). Nothing when the marker is not JSON, or has no such member, or it is no string.
std::optional<std::string> marker_package_name(std::string_view marker);

// The entry script of the CLI shipped under `resource_dir`:
// resources/cli/node_modules/<package>/dist/index.js, the package named by
// resources/cli/bundled.json. Fails with the message the page shows.
Result<std::filesystem::path> locate_cli_in(const std::filesystem::path& resource_dir);

// The same, under the application's resource directory.
Result<std::filesystem::path> locate_cli(AppHandle& app);

}  // namespace rovu
