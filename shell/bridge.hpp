#pragma once
// The page bridge's portable half: the script the shell puts into its own pages, the calls
// that script sends back, the launch's secret that proves a call came through it, the
// scripts that deliver events, and the shell's own refusals, worded exactly as pages and
// support tools expect them.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace rovu {

// The name of the script message channel between the page and the shell.
inline constexpr std::string_view BRIDGE_CHANNEL = "rovu";

// Defines window.rovuShell = { invoke(name, args?), listen(name, handler) }. `secret` stays
// inside the script's closure and goes with every message; frames and pages that never ran
// this script cannot produce it.
std::string bridge_script(std::string_view secret);

// Hands one event to the page's subscribed handlers, as { event, payload }.
std::string event_delivery_script(const std::string& event, const Json& payload);

// One call from a page, as the bridge script sends it: { secret, name, args }.
struct BridgeCall {
    std::string name;
    Json args;
};

// Reads a message's JSON text. A message without the launch's secret (from a frame or page
// that never ran the bridge script) is refused, as is anything that is not a call.
Result<BridgeCall> read_bridge_call(std::string_view message_json, std::string_view secret);

// A fresh secret for one launch: 32 hex digits from the kernel's random source.
Result<std::string> make_bridge_secret();

// A failure's message as the page may receive it: valid UTF-8 (each invalid sequence becomes
// U+FFFD), never empty, and without NUL, which would cut it short on its way.
std::string page_text(std::string_view message);

// "Command NAME not found": no command or built-in of that name.
std::string command_not_found(std::string_view name);

// "Command NAME not allowed by ACL": refused by the permission set, or not sent through the
// bridge script.
std::string command_not_allowed(std::string_view name);

}  // namespace rovu
