#pragma once
// The run registry: one slot, behind one lock, for the CLI run this application has open, and
// a watch on that run's CLI, so that a CLI that ends is reaped at once and the window is told.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.hpp"
#include "base/pipe_holders.hpp"
#include "launcher/handshake.hpp"
#include "launcher/output_tail.hpp"

namespace rovu {

class Running {
  public:
    enum class Look {
        empty,     // nothing open: the slot is now claimed for this start
        open,      // a run is open and its CLI alive: `handshake` is that run's
        starting,  // another start is under way
        ended,     // the last run ended by itself; `message` says how, once
    };
    struct Claim {
        Look look;
        std::optional<Handshake> handshake = std::nullopt;
        std::string message = {};
    };
    enum class Stored { stored, ended };

    // What a start leaves with its child.
    struct Run {
        Handshake handshake;
        // The CLI's standard error as its drain keeps it; may be null.
        std::shared_ptr<OutputTail> stderr_tail;
        // Called once, without the lock, when the run ends other than at exit: its CLI ended,
        // or its page could not be loaded. The window goes back to its start page.
        std::function<void()> on_end;
        // The CLI's output pipes: what still holds them once the CLI has ended is what is left
        // of its tree, and ends with the run.
        std::vector<PipeId> output = {};
    };

    Running();
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Looks into the slot. When it is empty, marks it as starting so that an overlapping start
    // is refused until this one stores its child or gives up. A message about how the last run
    // ended is answered once, before anything else.
    Claim claim();
    // Notes the pid of the child a claimed start has just started, so that an end of the run
    // before the store can still kill it. False when the run was ended since the claim: the
    // caller then stops the child itself.
    bool note_starting(pid_t pid);
    // Puts the child of a claimed start into the slot, takes it from `child` and starts
    // watching it. Otherwise the run was ended while it was starting, and `child` is left with
    // the caller, who stops it.
    Stored store(Child& child, Run run);
    // Gives up a claim after a failed start. The caller reaps its child only after this, so an
    // end of the run never signals a pid that may already belong to someone else.
    void release_claim();
    // At exit: kills and reaps the child in the slot, if any, and leaves the slot empty. A run
    // still starting has its child killed; the start that owns it reaps it and fails.
    // Nothing is told to the window.
    void end_run();
    // The window could not load the open run's page at `address`: the run ends as if its CLI
    // had stopped (killed and reaped, the slot emptied, the message kept for the next claim,
    // the run's on_end called). Nothing happens when no run is open.
    void end_after_failed_load(std::string_view address, std::string_view error);

    // No holder of the lock can fail inside it (nothing there throws), so there is no
    // poisoned state to answer: a lock left by a failure would only leave the CLI running.

    // The state behind the lock, defined where it is used; shared with the watch of the open
    // run, which may outlive this object by a moment.
    struct Slot;

  private:
    std::shared_ptr<Slot> slot_;
};

}  // namespace rovu
