#pragma once
// Asking after a child without collecting it: its owner collects it under its own lock, so
// that nobody signals a pid that has been reaped and handed out again.
#include <sys/types.h>

#include "base/expected.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

// True when `pid`, an unreaped child of this process, has ended; it stays unreaped. With
// `block`, waits until it ends. Fails when the system cannot say (no such child).
expected<bool, OsError> ended_unreaped(pid_t pid, bool block = false);

// A descriptor that becomes readable when `pid` ends and keeps naming that process even
// once the pid is reused; empty where the system offers none. For a child, made while it is
// unreaped, so that it is that child; for any other process, it names whoever has the pid now.
UniqueFd open_pidfd(pid_t pid);

// Sends `sig` to the process `pidfd` names, never to a later one with its pid. False when it
// could not be sent.
bool signal_pidfd(int pidfd, int sig);

}  // namespace rovu
