#pragma once
// Saying how the CLI ended, for the page: how its process ended and the last lines it wrote
// to its standard error.
#include <string>
#include <string_view>

#include "launcher/output_tail.hpp"

namespace rovu {

// "it exited with status 3" or "it was ended by signal 9 (SIGKILL)", from a raw wait status.
std::string how_it_ended(int wait_status);

// " The last lines of its standard error: A | B" when it said anything there; otherwise
// empty. `tail` may be null.
std::string stderr_said(const OutputTail* tail);

// An open run's CLI ended by itself: "the Rovu CLI stopped: it exited with status 3." and
// its last words on standard error.
std::string cli_stopped(int wait_status, const OutputTail* tail);

// The window could not load the page of an open run, whose CLI has then been stopped.
std::string cli_page_failed(std::string_view address, std::string_view error,
                            const OutputTail* tail);

}  // namespace rovu
