#pragma once
// Ties every child's process group to the launcher's life, however the launcher ends: a
// closed window, a signal, SIGKILL, a crash. The platform's mechanism lives in
// lifeline_<platform>.cpp; everything else only calls these functions.
#include <sys/types.h>

namespace rovu {

// What a child needs to tie itself to the launcher, made by the launcher before the start
// (the child may not allocate or start anything itself).
struct Lifeline {
    pid_t launcher = 0;
    int guardian = -1;  // -1: no guardian could be started
};

// Made once per start, on the thread that starts children.
Lifeline prepare_lifeline();

// Called in a freshly started child, after it leads its own process group and before it runs
// its program. Only async-signal-safe calls. From here until the group is unwatched, the
// group is watched: when the launcher ends without ending the group itself, everything still
// in it is killed. The group is known to the watch before the program runs, so nothing the
// program starts can slip past it. False when the launcher is already gone: the child must
// then end at once instead of running its program.
bool arm_lifeline_in_child(const Lifeline& lifeline) noexcept;

// Called once a child's group has been ended, before its leader is reaped (after that, the
// group's id may be reused by someone else's).
void unwatch_group(pid_t group);

// Starts the guardian now rather than with the first watched child. The guardian is a copy of
// the launcher made when it starts: made before the window and the web engine have started
// writing to their memory, it shares nearly everything with the launcher and costs little;
// made later, it would keep a private copy of every page the launcher has written since.
// Once is enough; later calls do nothing.
void start_lifeline();

}  // namespace rovu
