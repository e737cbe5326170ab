#pragma once
// rovu-doctor's standard output: JSON Lines, one write each, ending on one last line, also
// when a stop signal (SIGINT, SIGTERM, SIGHUP) ends it before its command has finished.
#include <string>

#include "base/json.hpp"

namespace rovu {

// Writes an event's line, unless the last line has been written.
void print_event_line(const OrderedJson& line);

// Writes the last line, once; nothing is written after it.
void print_last_line(const OrderedJson& line);

// From now on a stop signal that comes before the last line writes
// {"error":"rovu-doctor was stopped by SIGNAME before COMMAND finished"} as the last line and
// ends the process with status 128 + the signal's number (the guardian then ends every child
// still running). For the start of the program, before any thread.
void stop_on_signals(const std::string& command);

// Blocks until stdin ends or a stop signal comes (one that came since the last line counts).
void wait_for_stdin_end_or_stop();

}  // namespace rovu
