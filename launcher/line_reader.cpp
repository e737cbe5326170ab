#include "launcher/line_reader.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "base/child_process.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"

namespace rovu {

LineReader::LineReader(UniqueFd fd) : fd_(std::move(fd)), buffer_(BUFFER_SIZE) {}

void LineReader::set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    deadline_ = deadline;
}

LineRead LineReader::read_line() {
    std::string line;
    // Bytes of this line seen so far; beyond the bound they are counted, not kept.
    std::size_t length = 0;
    for (;;) {
        if (start_ < end_) {
            const char* from = buffer_.data() + start_;
            const std::size_t held = end_ - start_;
            const void* feed = std::memchr(from, '\n', held);
            const std::size_t taken = feed ? static_cast<const char*>(feed) - from + 1 : held;
            length += taken;
            if (length <= LINE_MAX_BYTES) {
                line.append(from, taken);
            } else if (line.capacity() != 0) {
                std::string().swap(line);
            }
            start_ += taken;
            if (start_ == end_) start_ = end_ = 0;
            if (feed) break;
        }
        auto filled = fill();
        if (!filled) return unexpected(std::move(filled.error()));
        if (*filled == 0) break;
    }
    if (length > LINE_MAX_BYTES)
        return unexpected(ReadFailure{.message = "a line of " + std::to_string(length) +
                                                 " bytes (more than " +
                                                 std::to_string(LINE_MAX_BYTES) + ")",
                                      .too_long = true});
    if (line.empty()) return std::optional<std::string>();
    if (!is_valid_utf8(line)) return unexpected(ReadFailure{"stream did not contain valid UTF-8"});
    return std::optional<std::string>(std::move(line));
}

void LineReader::discard_rest() {
    deadline_.reset();
    start_ = end_ = 0;
    for (;;) {
        auto filled = fill();
        if (!filled || *filled == 0) break;
        start_ = end_ = 0;
    }
    fd_.reset();
}

expected<std::size_t, ReadFailure> LineReader::fill() {
    if (auto ready = wait_readable(); !ready) return unexpected(std::move(ready.error()));
    const ssize_t n = read_retrying(fd_.get(), buffer_.data(), buffer_.size());
    if (n < 0) return unexpected(ReadFailure{last_os_error().text()});
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return end_;
}

expected<void, ReadFailure> LineReader::wait_readable() {
    if (!deadline_) return {};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return unexpected(ReadFailure{"timed out waiting for the CLI", true});
        pollfd watched{fd_.get(), POLLIN, 0};
        const auto wait_ms = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
        const int ready = poll(&watched, 1, static_cast<int>(wait_ms));
        if (ready > 0) return {};
        if (ready < 0 && errno != EINTR) return unexpected(ReadFailure{last_os_error().text()});
    }
}

void drain_output(LineReader reader) {
    // Whatever the CLI prints here is never shown, so nothing looks at it, not even whether
    // it is UTF-8: stopping at a bad byte would close the pipe under a CLI that still writes.
    std::thread([reader = std::move(reader)]() mutable { reader.discard_rest(); }).detach();
}

}  // namespace rovu
