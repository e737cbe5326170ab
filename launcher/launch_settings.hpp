#pragma once
// How long start_connect waits for the CLI's handshake. Registered as managed state where a
// different bound is wanted (tests); the command uses the default when none is registered.
#include <chrono>

namespace rovu {

inline constexpr std::chrono::milliseconds HANDSHAKE_WAIT{120'000};

struct LaunchSettings {
    std::chrono::milliseconds handshake_wait = HANDSHAKE_WAIT;
};

}  // namespace rovu
