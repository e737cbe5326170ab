#pragma once
// Ties every child's process group to the launcher's life, however the launcher ends: a
// closed window, a signal, SIGKILL, a crash. The platform's mechanism lives in
// lifeline_<platform>.cpp; everything else only calls these functions.
#include <sys/types.h>

#include <cstdint>

namespace rovu {

// The guardian's process name. It names neither the product nor the program, so that a kill
// of the application by name (pkill rovu, pkill -f rovu) leaves the guardian to do its job.
inline constexpr const char* GUARDIAN_NAME = "app-lifeline";

// What a child needs to tie itself to the launcher, made by the launcher before the start
// (the child may not allocate or start anything itself).
struct Lifeline {
    pid_t launcher = 0;
    // The start's own copy of the channel to the guardian, -1 when no guardian could be
    // started. A copy, so that a guardian replaced meanwhile can close its channel without
    // the number being handed to another file the child would then write to.
    int guardian = -1;
    // Which guardian that is: each one started has a number of its own.
    std::uint64_t generation = 0;
    bool unheard = false;  // set by the child when the guardian did not take its group
};

// Made once per start, on the thread that starts children.
Lifeline prepare_lifeline();
// Closes the start's copy of the channel, once the child has been started (or has failed).
void release_lifeline(Lifeline& lifeline);

// Called in a freshly started child, after it leads its own process group and before it runs
// its program. Only async-signal-safe calls; never blocks. From here until the group is
// unwatched, the group is watched: when the launcher ends without ending the group itself,
// everything still in it is killed. The group is known to the watch before the program runs,
// so nothing the program starts can slip past it. False when the launcher is already gone:
// the child must then end at once instead of running its program.
bool arm_lifeline_in_child(Lifeline& lifeline) noexcept;

// Called by the launcher once the child leading `group` has started: the launcher keeps the
// group too, so that a guardian that has to be replaced can hand it on.
void watch_started(const Lifeline& lifeline, pid_t group);

// Watches a group that a child's descendant made for itself (setsid, a detached child), led
// by `group`, until it is unwatched or its leader is gone.
void watch_escaped_group(pid_t group);
bool is_watched(pid_t group);
// Stops watching the escaped groups that are gone: no member left, or a leader that is a later
// process with the same id.
void forget_ended_escapes();
// Kills an escaped group that is still watched, unless its leader is a later process with
// the same id, and stops watching it.
void end_escaped_group(pid_t group);

// Called once a child's group has been ended, before its leader is reaped (after that, the
// group's id may be reused by someone else's). Never blocks.
void unwatch_group(pid_t group);

// Starts the guardian now rather than with the first watched child. The launcher is not the
// reaper of anyone's orphans: each child is the reaper of its own tree (child_process.cpp),
// so what the desktop, GLib or WebKit start never comes back to it. The guardian is a copy of the
// launcher made when it starts: made before the window and the web engine have started writing to
// their memory, it shares nearly everything with the launcher and costs little; made later (only to
// replace one that is gone), it keeps a private copy of every page the launcher writes afterwards.
// Once is enough; later calls do nothing.
void start_lifeline();

// The guardian's pid, or -1: it is a child of the launcher that only the lifeline collects.
pid_t guardian_pid();

// Called about once a second, from the lifeline's own thread, to look for escaped
// descendants under the live children (child_process.cpp installs it).
void on_lifeline_tick(void (*hook)());

// At the end of the application: a guardian that has been stopped is sent SIGCONT, so that it
// runs again and sees the launcher end.
void resume_guardian();

}  // namespace rovu
