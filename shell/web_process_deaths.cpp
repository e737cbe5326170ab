#include "shell/web_process_deaths.hpp"

namespace rovu {
namespace {

// Three in a row, whatever the cause: the third is not tried again.
constexpr int TRIES = 3;

}  // namespace

DeathCause cause_of(const Death& death) {
    if (death.memory_limit || death.oom_killed) return DeathCause::memory;
    return death.drawn ? DeathCause::crash_after_drawn : DeathCause::crash_before_drawn;
}

AfterDeath DeathCount::next(DeathCause cause, bool shown_long) {
    if (shown_long) crashes_ = memory_ = 0;
    // Memory says nothing about the renderer: its deaths are counted apart, and never make
    // the window draw the plain way.
    if (cause == DeathCause::memory)
        return ++memory_ >= TRIES ? AfterDeath::give_up : AfterDeath::reload;
    ++crashes_;
    if (crashes_ >= TRIES) return AfterDeath::give_up;
    return crashes_ == 2 ? AfterDeath::reload_safely : AfterDeath::reload;
}

std::string reload_notice(DeathCause cause, AfterDeath after) {
    if (cause == DeathCause::memory) return "The page ran out of memory and was reloaded.";
    if (after == AfterDeath::reload_safely)
        return "The page stopped unexpectedly and was reloaded with the plain renderer.";
    return "The page stopped unexpectedly and was reloaded.";
}

std::string give_up_reason(DeathCause cause, int ends) {
    const std::string times = std::to_string(ends) + " times in a row";
    if (cause == DeathCause::memory)
        return "The page ran out of memory " + times +
               ", and Rovu stopped reloading it. Closing other programs, or giving the machine "
               "more memory, may help.";
    std::string text = "The part of Rovu that draws the page (WebKit's web process) crashed " +
                       times + ", the last time with the plain renderer.";
    // The driver is the suspect only where no page ever got drawn.
    if (cause == DeathCause::crash_before_drawn)
        text +=
            " Your graphics driver may not work with WebKit; updating it, or starting Rovu "
            "with WEBKIT_DISABLE_COMPOSITING_MODE=1, may help.";
    return text;
}

}  // namespace rovu
