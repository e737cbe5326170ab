#pragma once
// Which node executable runs the Rovu CLI on this machine.
#include <filesystem>
#include <string>

#include "base/expected.hpp"
#include "discovery/search_bounds.hpp"

namespace rovu {

// The path exactly as it stood among the candidates (the bare "node" stays "node"), or the
// search report: one line per rejected candidate, joined by "\n".
using NodeSearch = expected<std::filesystem::path, std::string>;

NodeSearch find_node();
// The same search with its own bounds on the login shell and on each candidate's -v run.
NodeSearch find_node(const SearchBounds& bounds);

}  // namespace rovu
