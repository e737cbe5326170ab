#pragma once
// One call from a page, as the bridge script sends it: { secret, name, args }.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace rovu {

struct BridgeCall {
    std::string name;
    Json args;
};

// Reads a message's JSON text. A message without the launch's secret (from a frame or page
// that never ran the bridge script) is refused, as is anything that is not a call.
Result<BridgeCall> read_bridge_call(std::string_view message_json, std::string_view secret);

// A fresh secret for one launch: 32 hex digits from the kernel's random source.
Result<std::string> make_bridge_secret();

}  // namespace rovu
