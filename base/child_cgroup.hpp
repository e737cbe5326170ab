#pragma once
// Where the desktop gives the application a cgroup of its own (cgroup v2; systemd starts each
// application in a scope of its own), every child goes into one child cgroup of it, which is
// ended whole: a descendant that leaves its process group (setsid, Node's detached children)
// cannot leave its cgroup. Elsewhere these do nothing, and such descendants are found under
// the child, the reaper of its own tree (base/child_process.cpp), while it lives.

namespace rovu {

// Once, at start, before the guardian is forked: makes the child cgroup when the launcher's
// own cgroup is not the root one and lets it make one.
void prepare_child_cgroup();

// The child cgroup's cgroup.procs, open for writing; -1 when there is no child cgroup.
int child_cgroup_procs();

// In a child between its start and its program: moves it into the child cgroup.
// Async-signal-safe.
void enter_child_cgroup(int procs) noexcept;

// Kills everything in the child cgroup. Async-signal-safe: the guardian calls it too.
void kill_child_cgroup() noexcept;

// Removes the child cgroup once it is empty, waiting for that a moment at most.
// Async-signal-safe.
void remove_child_cgroup() noexcept;

}  // namespace rovu
