#include "base/bounded_tail.hpp"

#include <algorithm>

namespace rovu {

void BoundedTail::add(std::string_view piece) {
    total_ += piece.size();
    if (keep_ == 0) return;
    kept_.append(piece);
    // Trimmed in steps rather than on every piece, so that a chatty child costs little.
    if (kept_.size() > 2 * keep_) kept_.erase(0, kept_.size() - keep_);
}

std::string BoundedTail::text() const {
    return kept_.size() > keep_ ? kept_.substr(kept_.size() - keep_) : kept_;
}

std::size_t BoundedTail::dropped() const {
    return total_ - std::min(total_, std::min(kept_.size(), keep_));
}

}  // namespace rovu
