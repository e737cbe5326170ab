#pragma once
// Ties every child's process group to the launcher's life, however the launcher ends: a
// closed window, a signal, SIGKILL, a crash. The platform's mechanism lives in
// lifeline_<platform>.cpp; everything else only calls these functions.
#include <sys/types.h>

namespace rovu {

// Called in a freshly started child before it runs its program, with the launcher's pid.
// Only async-signal-safe calls. False when the launcher is already gone: the child must then
// end at once instead of running its program.
bool arm_lifeline_in_child(pid_t launcher) noexcept;

// From the moment a child's process group is started until it is reaped, the group is
// watched: when the launcher ends without ending the group itself, everything still in the
// group is killed. Called by the code that starts and reaps children, on any thread.
void watch_group(pid_t group);
void unwatch_group(pid_t group);

// Starts the guardian now rather than with the first watched child. The guardian is a copy of
// the launcher made when it starts: made while the launcher is still small and has one thread,
// it shares nearly everything with the launcher and costs little; made later, from a window
// with a web engine loaded, it would keep a private copy of every page the launcher has
// written since. Once is enough; later calls do nothing.
void start_lifeline();

}  // namespace rovu
