#pragma once
// The run registry: one slot, behind one lock, for the CLI run this application has open.
#include <mutex>
#include <optional>

#include "base/child_process.hpp"

namespace rovu {

class Running {
public:
    enum class Look { empty, occupied, poisoned };

    // Looks into the slot; when it is empty, marks it as starting so that an overlapping
    // start is refused until this one stores its child or gives up.
    Look claim();
    // Puts the started child into a claimed slot. False when the lock is poisoned.
    bool store(Child child);
    // Gives up a claim after a failed start.
    void release_claim();
    // At exit: kills and reaps the child in the slot, if any, and leaves the slot empty.
    // Does nothing when the lock is poisoned.
    void end_run();

    // Marks the lock poisoned, as when a holder failed inside; the mark is never cleared.
    void poison();

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    bool starting_ = false;
    std::optional<Child> child_;
};

}  // namespace rovu
