#pragma once
// What the test-only rovu-e2e build does differently from the shipped rovu. Nothing here is
// compiled into rovu: run() reaches it only under ROVU_E2E_BUILD.
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "installer/install_plan.hpp"

namespace rovu {

// The install plan named by ROVU_E2E_PLAN, so an end-to-end test can install from a loopback
// source with the digest of its own archive; the pinned plan when the variable is unset. A plan
// that cannot be loaded ends the program with its message: a test must never fall back to the
// real download sources by mistake.
InstallPlan plan_from_env();

// With ROVU_TRACE set, installs the launch timeline's hook (trace_timeline.cpp): every trace
// stamp becomes a line "rovu-e2e: trace UNIX_MS STEP..." on stderr, on the clock the CLI's log
// and the pages use. bench/launch.sh builds its timeline from them.
void install_timeline_from_env();

// With ROVU_TRACE set, one line on stderr per page command as it arrives:
// "rovu-e2e: command NAME at UNIX_MILLIS", so that a road can count the page's calls.
void trace_command(std::string_view name);

// With ROVU_TRACE set, one line on stderr per answer: "rovu-e2e: command NAME answered" or
// "rovu-e2e: command NAME failed: MESSAGE" (line breaks in the message shown as " / "), so
// that a road can tell which failure the window's page was given.
void trace_answer(std::string_view name, const Result<OrderedJson>& outcome);

}  // namespace rovu
