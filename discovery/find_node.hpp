#pragma once
// Which node executable runs the Rovu CLI on this machine.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "discovery/search_bounds.hpp"

namespace rovu {

// The path exactly as it stood among the candidates (the bare "node" stays "node"), or the
// search report: one line per rejected candidate, joined by "\n".
using NodeSearch = expected<std::filesystem::path, std::string>;

NodeSearch find_node();
// The same search with its own bounds on the login shell and on each candidate's -v run.
NodeSearch find_node(const SearchBounds& bounds);

// The part of find_node that tries a given candidate list, so that the outcome can be shown
// for any list, including one where nothing answers. Tries each candidate with -v (each run
// bounded by `bound`) and returns the first that answers a major version of 18 or more. When
// none does, returns `installed` if it exists (even though it failed or was never tried), and
// otherwise the search report, which ends with the line saying `installed` is not there yet.
NodeSearch search_node_candidates(const std::vector<std::filesystem::path>& candidates,
                                  const std::filesystem::path& installed,
                                  std::chrono::milliseconds bound);

// ~/.rovu/node/bin/node, home read afresh (relative when HOME is unset).
std::filesystem::path installed_node_path();

}  // namespace rovu
