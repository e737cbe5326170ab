#pragma once
// Whether this launch can use the session bus for the one-copy rule: a bus that is not there
// and a bus that does not answer both mean running alone. No GTK header is included here.
#include <chrono>

namespace rovu {

enum class SessionBus {
    answers,  // connected: GApplication registers on it
    absent,   // no address to go on, or nothing listens there
    mute,     // something accepts the connection and never answers (a stopped bus daemon)
};

// A session bus answers within milliseconds; one that has not answered after this long is
// stopped or wedged, and every launch would otherwise show nothing for as long as GLib's own
// call timeouts (25 s each, twice) keep it waiting. Long enough for a bus daemon on a
// saturated machine.
inline constexpr std::chrono::milliseconds SESSION_BUS_LIMIT{3000};

// Connects to the session bus on a connection of its own, and closes it again, waiting at
// most `limit`.
SessionBus probe_session_bus(std::chrono::milliseconds limit = SESSION_BUS_LIMIT);

}  // namespace rovu
