#pragma once
#include "base/json.hpp"
#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// Page command: fetch, verify and unpack the pinned Node runtime into ~/.rovu/node, reporting
// progress as node-install events; answers the runtime's executable path.
Result<OrderedJson> install_node(AppHandle& app);

}  // namespace rovu
