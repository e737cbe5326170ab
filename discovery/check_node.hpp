#pragma once
#include <chrono>
#include <filesystem>

#include "discovery/search_bounds.hpp"

namespace rovu {

// True only when `path` exists, runs with -v, exits 0 and answers a major version of 18 or more.
bool check_node(const std::filesystem::path& path);
// The same with its own bound on the -v run; a run past it counts as a failure.
bool check_node(const std::filesystem::path& path, std::chrono::milliseconds bound);

}  // namespace rovu
