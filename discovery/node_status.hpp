#pragma once
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

// Page command: whether a usable Node runtime is present. Never fails towards the page.
Result<OrderedJson> node_status(AppHandle& app);

}  // namespace rovu
