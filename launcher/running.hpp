#pragma once
// The run registry: one slot, behind one lock, for the CLI run this application has open.
#include <sys/types.h>

#include <mutex>
#include <optional>

#include "base/child_process.hpp"

namespace rovu {

class Running {
  public:
    enum class Look { empty, occupied, poisoned };
    enum class Stored { stored, poisoned, ended };

    // Looks into the slot; when it is empty, marks it as starting so that an overlapping
    // start is refused until this one stores its child or gives up.
    Look claim();
    // Notes the pid of the child a claimed start has just started, so that an end of the run
    // before the store can still kill it. False when the run was ended since the claim: the
    // caller then stops the child itself.
    bool note_starting(pid_t pid);
    // Puts the child of a claimed start into the slot and takes it from `child`. On any other
    // answer `child` is left with the caller, who stops it: the lock is poisoned, or the run
    // was ended while it was starting.
    Stored store(Child& child);
    // Gives up a claim after a failed start. The caller reaps its child only after this, so an
    // end of the run never signals a pid that may already belong to someone else.
    void release_claim();
    // At exit: kills and reaps the child in the slot, if any, and leaves the slot empty. A run
    // still starting has its child killed; the start that owns it reaps it and fails. Does
    // nothing when the lock is poisoned.
    void end_run();

    // Marks the lock poisoned, as when a holder failed inside; the mark is never cleared.
    void poison();

  private:
    std::mutex mutex_;
    bool poisoned_ = false;
    bool starting_ = false;
    bool ended_while_starting_ = false;
    std::optional<pid_t> starting_pid_;
    std::optional<Child> child_;
};

}  // namespace rovu
