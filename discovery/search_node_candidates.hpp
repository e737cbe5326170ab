#pragma once
// The part of find_node that tries a given candidate list, so that the outcome can be shown
// for any list, including one where nothing answers.
#include <chrono>
#include <filesystem>
#include <vector>

#include "discovery/find_node.hpp"

namespace rovu {

// Tries each candidate with -v (each run bounded by `bound`) and returns the first that
// answers a major version of 18 or more. When none does, returns `installed` if it exists
// (even though it failed or was never tried), and otherwise the search report, which ends
// with the line saying `installed` is not there yet.
NodeSearch search_node_candidates(const std::vector<std::filesystem::path>& candidates,
                                  const std::filesystem::path& installed,
                                  std::chrono::milliseconds bound);

}  // namespace rovu
