#pragma once
// The last words of a CLI stream that nothing else keeps: the end of what the CLI wrote to its
// standard error, for the message that says why it stopped.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/bounded_tail.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

class OutputTail {
  public:
    // Bytes kept: enough for a stack trace's first lines, little enough to show on screen.
    static constexpr std::size_t KEEP = 4096;

    // Thread-safe: one thread adds while another may read.
    void add(std::string_view bytes);
    // The stream has ended; whoever waits for it is woken.
    void finish();
    // True once the stream has ended, waiting up to `limit` for it.
    bool wait_finished(std::chrono::milliseconds limit);

    // The complete non-empty lines kept (a line cut by the bound is left out), trimmed, decoded
    // lossily and joined by " | "; empty when nothing was said.
    std::string last_lines() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable finished_cv_;
    BoundedTail kept_{KEEP};
    bool finished_ = false;
};

// Reads `stream` to its end on a detached thread of its own, keeping its last bytes in `tail`,
// so that the CLI never blocks on a full pipe. The thread closes the stream when it ends.
void drain_keeping_tail(UniqueFd stream, std::shared_ptr<OutputTail> tail);

}  // namespace rovu
