#include "launcher/running.hpp"

#include <signal.h>

namespace rovu {

Running::Look Running::claim() {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Look::poisoned;
    if (child_ || starting_) return Look::occupied;
    starting_ = true;
    ended_while_starting_ = false;
    starting_pid_.reset();
    return Look::empty;
}

bool Running::note_starting(pid_t pid) {
    std::lock_guard lock(mutex_);
    if (ended_while_starting_) return false;
    starting_pid_ = pid;
    return true;
}

Running::Stored Running::store(Child& child) {
    std::lock_guard lock(mutex_);
    const bool ended = ended_while_starting_;
    starting_ = false;
    ended_while_starting_ = false;
    starting_pid_.reset();
    if (poisoned_) return Stored::poisoned;
    if (ended) return Stored::ended;
    child_ = std::move(child);
    return Stored::stored;
}

void Running::release_claim() {
    std::lock_guard lock(mutex_);
    starting_ = false;
    ended_while_starting_ = false;
    starting_pid_.reset();
}

void Running::end_run() {
    std::lock_guard lock(mutex_);
    if (poisoned_) return;
    if (starting_) {
        ended_while_starting_ = true;
        // Its owner has not reaped it yet (it releases the claim first), so the pid is still
        // ours; it leads its own group, which goes with it.
        if (starting_pid_) ::kill(-*starting_pid_, SIGKILL);
    }
    if (!child_) return;
    child_->kill(SIGKILL);
    (void)child_->wait();
    child_.reset();
}

void Running::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

}  // namespace rovu
