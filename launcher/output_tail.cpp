#include "launcher/output_tail.hpp"

#include <system_error>
#include <thread>

#include "base/child_process.hpp"
#include "base/utf8.hpp"

namespace rovu {

void OutputTail::add(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    kept_.add(bytes);
}

void OutputTail::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finished_cv_.notify_all();
}

bool OutputTail::wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return finished_cv_.wait_for(lock, limit, [this] { return finished_; });
}

std::string OutputTail::last_lines() const {
    std::string text;
    bool cut;
    {
        std::lock_guard lock(mutex_);
        cut = kept_.dropped() > 0;
        text = kept_.text();
    }
    std::string_view rest = text;
    // The first line is only part of one when the bound cut through it.
    if (cut) {
        const std::size_t feed = rest.find('\n');
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    }
    std::string joined;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        const std::string line = lossy_utf8(rest.substr(0, feed));
        const std::string_view trimmed = trim_unicode(line);
        if (!trimmed.empty()) {
            if (!joined.empty()) joined += " | ";
            joined += trimmed;
        }
        if (feed == std::string_view::npos) break;
        rest.remove_prefix(feed + 1);
    }
    return joined;
}

void drain_keeping_tail(UniqueFd stream, std::shared_ptr<OutputTail> tail) {
    auto drain = [tail](UniqueFd from) {
        char buffer[8192];
        for (;;) {
            const ssize_t n = read_retrying(from.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            tail->add(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        from.reset();
        tail->finish();
    };
    try {
        std::thread(drain, std::move(stream)).detach();
    } catch (const std::system_error&) {
        // No thread to spare (a process limit): the stream is closed rather than left to fill
        // up and block the CLI, and nothing is kept of it.
        tail->finish();
    }
}

}  // namespace rovu
