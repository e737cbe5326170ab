#pragma once
#include <filesystem>

namespace rovu {

// True only when `path` exists, runs with -v, exits 0 and answers a major version of 18 or more.
bool check_node(const std::filesystem::path& path);

}  // namespace rovu
