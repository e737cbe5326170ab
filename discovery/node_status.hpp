#pragma once
#include <functional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "discovery/find_node.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// Page command: whether a usable Node runtime is present. Never fails towards the page.
Result<OrderedJson> node_status(AppHandle& app);

// The command with another search in place of find_node, run the same way on the blocking
// pool; a search that throws gives the task-failed answer.
OrderedJson node_status_with(AppHandle& app, std::function<NodeSearch()> search);

}  // namespace rovu
