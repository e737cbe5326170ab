#pragma once
// Which node executable runs the Rovu CLI on this machine.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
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
// none does, the search report ends with a line about `installed`: it "will not run" when it
// exists (it was among the candidates and did not qualify), it is "not there yet" when it
// does not, and there is "no home folder" when `installed` is empty.
NodeSearch search_node_candidates(const std::vector<std::filesystem::path>& candidates,
                                  const std::filesystem::path& installed,
                                  std::chrono::milliseconds bound);

// ~/.rovu/node/bin/node, home read afresh (home_dir()); the empty path when there is no home.
std::filesystem::path installed_node_path();

// Why nothing can be installed or looked for under a home, when home_dir() names none.
inline constexpr std::string_view NO_HOME_REASON =
    "HOME is not set and this user has no home folder in the system's user database";

}  // namespace rovu
