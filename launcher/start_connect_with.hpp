#pragma once
// start_connect with what it takes from the outside passed in, so that it can be driven
// with any runtime, resource directory and wait.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/result.hpp"
#include "discovery/find_node.hpp"
#include "launcher/handshake.hpp"
#include "launcher/launch_settings.hpp"
#include "launcher/running.hpp"

namespace rovu {

struct ConnectInputs {
    std::function<NodeSearch()> find_node;
    std::function<Result<std::filesystem::path>()> resource_dir;
    // Passed to the CLI as ROVU_APP_STARTED_AT.
    std::uint64_t started_at = 0;
    // From the start of the CLI to its handshake.
    std::chrono::milliseconds handshake_wait = HANDSHAKE_WAIT;
};

// Claims the run slot, finds the runtime and the shipped CLI, starts
// `node <entry> connect --json --surface desktop`, reads its handshake, leaves its output
// to the drain threads and stores the child in the slot. On any failure after the start the
// CLI is killed and reaped, and the slot is free again.
Result<Handshake> start_connect_with(Running& running, const ConnectInputs& inputs);

}  // namespace rovu
