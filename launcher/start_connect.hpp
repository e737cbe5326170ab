#pragma once
// The page command that starts the bundled CLI's connect run, and the same start with what it
// takes from the outside passed in, so that it can be driven with any runtime, resource
// directory and wait.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "discovery/find_node.hpp"
#include "launcher/handshake.hpp"
#include "launcher/running.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// How long start_connect waits for the CLI's handshake. Registered as managed state where a
// different bound is wanted (tests); the command uses the default when none is registered.
inline constexpr std::chrono::milliseconds HANDSHAKE_WAIT{120'000};

struct LaunchSettings {
    std::chrono::milliseconds handshake_wait = HANDSHAKE_WAIT;
};

// When the application started, in wall-clock milliseconds since the Unix epoch, registered
// as managed state by the program that hosts the command. The CLI is told it, so that it can
// show how long the whole start took; without one the command passes the time of the call.
struct AppStartedAt {
    std::uint64_t unix_millis = 0;
};

// Page command: start the bundled CLI's connect run and answer its handshake. The window may
// then leave the application's pages for the handshake's address, and only for it.
Result<OrderedJson> start_connect(AppHandle& app);

struct ConnectInputs {
    std::function<NodeSearch()> find_node;
    std::function<Result<std::filesystem::path>()> resource_dir;
    // Passed to the CLI as ROVU_APP_STARTED_AT.
    std::uint64_t started_at = 0;
    // From the start of the CLI to its handshake.
    std::chrono::milliseconds handshake_wait = HANDSHAKE_WAIT;
    // Called with the checked address just before the run is stored: from then on its end may
    // be seen at any moment, and what this arms must already stand when on_run_end undoes it.
    std::function<void(const std::string&)> on_handshake = {};
    // Called once when the run this start opens ends other than at exit (Running::Run).
    std::function<void()> on_run_end = {};
};

// Claims the run slot, finds the runtime and the shipped CLI, starts
// `node <entry> connect --json --surface desktop`, reads its handshake, checks its address,
// leaves its output to the drain threads and stores the child in the slot. On any failure
// after the start the CLI is killed and reaped, the message says how it ended and what it
// last wrote to its standard error, and the slot is free again.
//
// While a run is open and its CLI alive, the answer is that run's handshake again: a window
// that lost its page (reloaded, or its web process died) finds its way back to the CLI. When
// the last run ended by itself, the answer is, once, the message saying how.
Result<Handshake> start_connect_with(Running& running, const ConnectInputs& inputs);

}  // namespace rovu
