#include "launcher/running.hpp"

namespace rovu {

Running::Look Running::claim() {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Look::poisoned;
    if (child_ || starting_) return Look::occupied;
    starting_ = true;
    return Look::empty;
}

bool Running::store(Child child) {
    std::lock_guard lock(mutex_);
    starting_ = false;
    if (poisoned_) return false;
    child_ = std::move(child);
    return true;
}

void Running::release_claim() {
    std::lock_guard lock(mutex_);
    starting_ = false;
}

void Running::end_run() {
    std::lock_guard lock(mutex_);
    if (poisoned_ || !child_) return;
    child_->kill(SIGKILL);
    (void)child_->wait();
    child_.reset();
}

void Running::poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
}

}  // namespace rovu
