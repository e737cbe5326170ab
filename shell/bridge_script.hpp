#pragma once
// The script the shell puts into its own pages, and the scripts it evaluates there to
// deliver events.
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace rovu {

// The name of the script message channel between the page and the shell.
inline constexpr std::string_view BRIDGE_CHANNEL = "rovu";

// Defines window.rovuShell = { invoke(name, args?), listen(name, handler) }. `secret` stays
// inside the script's closure and goes with every message; frames and pages that never ran
// this script cannot produce it.
std::string bridge_script(std::string_view secret);

// Hands one event to the page's subscribed handlers, as { event, payload }.
std::string event_delivery_script(const std::string& event, const Json& payload);

}  // namespace rovu
