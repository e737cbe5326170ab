#pragma once
// Waiting for a child to end without reaping it, so that its owner reaps it under its own lock
// and nobody signals a pid that has been reaped and handed out again.
#include <sys/types.h>

#include "base/unique_fd.hpp"

namespace rovu {

class ExitWatch {
  public:
    // Made while `pid` is an unreaped child of this process, so that it is that process.
    explicit ExitWatch(pid_t pid);

    // Blocks until the process may have ended (true) or `wake` is readable or closed by its
    // writer (false). True is a hint, not a promise: the caller looks for itself (where the
    // system cannot watch a process, it answers true every quarter of a second).
    bool wait(int wake) const;

  private:
    UniqueFd process_;
};

}  // namespace rovu
