#include "discovery/find_node.hpp"

#include "base/byte_path.hpp"
#include "discovery/installed_node_path.hpp"
#include "discovery/login_path_dirs.hpp"
#include "discovery/node_candidates.hpp"
#include "discovery/search_node_candidates.hpp"

namespace rovu {

NodeSearch find_node(const SearchBounds& bounds) {
    // The whole list, probe included, is known before the first candidate starts.
    const auto candidates = node_candidates(home_dir(), login_path_dirs(bounds.login_shell));
    return search_node_candidates(candidates, installed_node_path(), bounds.node_answer);
}

NodeSearch find_node() {
    return find_node(SearchBounds{});
}

}  // namespace rovu
