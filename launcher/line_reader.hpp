#pragma once
// Reads the CLI's output one line at a time. Lines are bytes up to and including a line
// feed (or the end of the stream), must be valid UTF-8, and have no length limit.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

struct ReadFailure {
    std::string message;
    // The deadline passed before the line was complete.
    bool timed_out = false;
    // The line was longer than LINE_MAX_BYTES; it has been consumed, and `message` says how
    // long it was. The next read starts on the line after it.
    bool too_long = false;
};

// A line, or nothing at the end of the stream.
using LineRead = expected<std::optional<std::string>, ReadFailure>;

class LineReader {
  public:
    static constexpr std::size_t BUFFER_SIZE = 8192;
    // The longest line kept, its line feed included. A handshake is a few hundred bytes.
    static constexpr std::size_t LINE_MAX_BYTES = 64 * 1024;

    explicit LineReader(UniqueFd fd);
    LineReader(LineReader&&) noexcept = default;
    LineReader& operator=(LineReader&&) noexcept = default;

    // Reads past `deadline` fail with `timed_out` set; without one they wait as long as it takes.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

    // The next line. A line that is not valid UTF-8 is consumed all the same, and the read
    // fails with "stream did not contain valid UTF-8"; a line that is too long is consumed
    // and the read fails with `too_long` set.
    LineRead read_line();

    // Reads and throws away everything up to the end of the stream or a read error, then
    // closes the stream.
    void discard_rest();

  private:
    // Refills the empty buffer; 0 at the end of the stream.
    expected<std::size_t, ReadFailure> fill();
    expected<void, ReadFailure> wait_readable();

    UniqueFd fd_;
    std::vector<char> buffer_;
    std::size_t start_ = 0, end_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Reads and throws away the rest of a CLI stream on a detached thread of its own, so that
// the CLI never blocks on a full pipe; the thread closes the stream and ends when the stream
// ends or a read fails.
void drain_output(LineReader reader);

}  // namespace rovu
