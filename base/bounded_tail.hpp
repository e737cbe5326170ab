#pragma once
// The last bytes of a stream that may be endless: what a child said last is what explains
// how it ended.
#include <cstddef>
#include <string>
#include <string_view>

namespace rovu {

class BoundedTail {
  public:
    explicit BoundedTail(std::size_t keep) : keep_(keep) {}

    void add(std::string_view piece);
    // The last `keep` bytes at most.
    std::string text() const;
    // How many bytes came before text() and are gone.
    std::size_t dropped() const;
    std::size_t total() const { return total_; }

  private:
    std::size_t keep_;
    std::string kept_;
    std::size_t total_ = 0;
};

}  // namespace rovu
