#pragma once
// Why a window's web process died, and what the window does about it. Three causes are told
// apart because each asks for something different of the person:
//   - memory: WebKit stopped the page past its memory limit, or the kernel's out-of-memory
//     killer ended it (WebKit calls that a crash; the cgroup's count says otherwise). The page
//     is reloaded with a word about it; a page that runs out again and again is given up on
//     with that reason, never with advice about graphics drivers.
//   - a crash before the page was drawn: the graphics stack is the usual suspect. One more
//     try, one with the plain renderer, then the window says so, with the driver advice.
//   - a crash after the page was drawn: reloaded with a word about it, counted with the rest.
// No reload is silent. No GTK header is included here.
#include <cstdint>
#include <string>

namespace rovu {

enum class DeathCause { memory, crash_before_drawn, crash_after_drawn };

struct Death {
    bool memory_limit = false;  // WebKit's own reason: the web process exceeded its limit
    bool oom_killed = false;    // the memory cgroup's out-of-memory kills rose meanwhile
    bool drawn = false;         // a page of this web process had finished loading
};
DeathCause cause_of(const Death& death);

enum class AfterDeath {
    reload,         // as before: it may have been a one-off
    reload_safely,  // again, with the plain renderer (no DMA-BUF, no compositing)
    give_up,        // the window shows why, with Quit, and loads nothing more
};

// Deaths in a row, without a page up for long (shown_long) in between.
class DeathCount {
  public:
    // Counts one death; `shown_long` says whether a page had been up long enough since the
    // last one to count as in use, which starts the counts afresh.
    AfterDeath next(DeathCause cause, bool shown_long);
    int in_a_row() const { return crashes_ + memory_; }

  private:
    int crashes_ = 0;
    int memory_ = 0;
};

// The word shown over the reloaded page ("The page ran out of memory and was reloaded.").
std::string reload_notice(DeathCause cause, AfterDeath after);

// The native message's body when the window gives up after `ends` deaths in a row.
std::string give_up_reason(DeathCause cause, int ends);

}  // namespace rovu
