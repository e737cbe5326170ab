#pragma once
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace rovu {

// Page command: start the bundled CLI's connect run and answer its handshake.
Result<OrderedJson> start_connect(AppHandle& app);

}  // namespace rovu
