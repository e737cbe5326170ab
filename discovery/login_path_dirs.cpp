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
    // also the group the bound kills, so a start-up file that hangs takes its children along.
    options.new_session = true;
    auto captured = run_captured(std::move(options), bound);
    if (!captured || captured->timed_out) return {};
    return path_dirs_from_probe_output(lossy_utf8(captured->out));
}

std::vector<std::string> login_path_dirs() {
    return login_path_dirs(LOGIN_SHELL_BOUND);
}

}  // namespace rovu
