#pragma once
// Whether this launch can use the session bus for the one-copy rule: a bus that is not there
// and a bus that does not answer both mean running alone, and then nothing of the process
// looks for one. No GTK header is included here.
#include <chrono>
#include <optional>
#include <string>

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

// Decides once whether this launch uses the session bus, and makes the process environment
// say so for the whole run: where the bus is absent or mute, DBUS_SESSION_BUS_ADDRESS becomes
// an address GLib and libdbus refuse at once. With no address to go on, GLib's registration,
// GTK's accessibility bridge and WebKit's sandbox would each start a bus through dbus-launch,
// which outlives us (and, with some home folders, takes the launch down); with a mute one,
// each would wait on it. The bus is asked from a child process, within `limit`.
// Call it before any thread starts: it forks a child that uses GLib, which is sound only in a
// process with one thread, and it changes the environment, which no other thread may read
// meanwhile.
SessionBus choose_session_bus(std::chrono::milliseconds limit = SESSION_BUS_LIMIT);

// DBUS_SESSION_BUS_ADDRESS as the person's environment gave it to this launch, before
// choose_session_bus; nothing when it was unset. Programs the desktop opens for the page get
// it back.
const std::optional<std::string>& session_bus_address_given();

}  // namespace rovu
