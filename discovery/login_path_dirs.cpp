#include "discovery/login_path_dirs.hpp"

#include <cstdlib>
#include <optional>

#include "base/child_process.hpp"
#include "base/utf8.hpp"
#include "discovery/search_bounds.hpp"

namespace rovu {
namespace {

// The text between the first and second marker, or nothing when there are fewer than two.
std::optional<std::string_view> between_first_two_markers(std::string_view text) {
    const std::size_t first = text.find(PATH_MARKER);
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t start = first + PATH_MARKER.size();
    const std::size_t second = text.find(PATH_MARKER, start);
    if (second == std::string_view::npos) return std::nullopt;
    return text.substr(start, second - start);
}

// Follows the probe's output for the first two markers and keeps only what it needs: a
// start-up file may print without end, before the markers or between them.
class MarkedText {
  public:
    // True once the second marker has arrived, or once the text between the markers has
    // grown past any real PATH (the probe then gives up).
    bool add(std::string_view piece) {
        if (done_) return true;
        pending_.append(piece);
        if (!inside_) {
            const std::size_t first = pending_.find(PATH_MARKER);
            if (first == std::string::npos) {
                // Keep just enough to find a marker that straddles two pieces.
                if (pending_.size() >= PATH_MARKER.size())
                    pending_.erase(0, pending_.size() - (PATH_MARKER.size() - 1));
                return false;
            }
            pending_.erase(0, first + PATH_MARKER.size());
            inside_ = true;
        }
        const std::size_t second = pending_.find(PATH_MARKER);
        if (second != std::string::npos) {
            pending_.resize(second);
            complete_ = done_ = true;
        } else if (pending_.size() > MAX_PATH_TEXT) {
            pending_.clear();
            done_ = true;
        }
        return done_;
    }
    bool complete() const { return complete_; }
    // The probe output reduced to the marked PATH, as path_dirs_from_probe_output reads it.
    std::string text() const {
        return std::string(PATH_MARKER) + pending_ + std::string(PATH_MARKER);
    }

  private:
    static constexpr std::size_t MAX_PATH_TEXT = 1 << 20;
    std::string pending_;
    bool inside_ = false, complete_ = false, done_ = false;
};

}  // namespace

std::vector<std::string> path_dirs_from_probe_output(std::string_view output) {
    std::vector<std::string> dirs;
    const auto path = between_first_two_markers(output);
    if (!path) return dirs;
    std::string_view rest = *path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        // Relative entries would make the search depend on the launcher's working directory.
        const std::string_view entry = trim_unicode(rest.substr(0, colon));
        if (entry.starts_with('/')) dirs.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

std::vector<std::string> login_path_dirs(std::chrono::milliseconds bound) {
    const char* shell = std::getenv("SHELL");
    if (!shell || !is_valid_utf8(shell)) return {};
    SpawnOptions options;
    options.argv = {shell, "-lic", std::string(PATH_PROBE)};
    options.env = environment_with("TERM", "dumb");
    options.stdin_mode = StdinMode::null;
    // A session of its own leaves the shell without a controlling terminal: an interactive
    // shell outside a terminal's foreground group can stop on SIGTTIN and never finish. It is
    // also the group that is killed once the PATH has arrived or the bound has passed, so a
    // start-up file that hangs or leaves a job behind takes its children along.
    options.new_session = true;
    MarkedText marked;
    CaptureOptions capture;
    capture.deadline = bound;
    capture.err = Keep{};  // the probe never looks at what the shell says on stderr
    // Once the second marker is in, the PATH is known: a background job of a start-up file
    // that keeps the output open must not hold the search until the bound.
    capture.out_sink = [&marked](std::string_view piece) { return marked.add(piece); };
    auto captured = run_captured(std::move(options), capture);
    if (!captured || !marked.complete()) return {};
    return path_dirs_from_probe_output(lossy_utf8(marked.text()));
}

std::vector<std::string> login_path_dirs() {
    return login_path_dirs(LOGIN_SHELL_BOUND);
}

}  // namespace rovu
