#include "discovery/find_node.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "discovery/check_node.hpp"
#include "discovery/login_path_dirs.hpp"
#include "discovery/node_candidates.hpp"

namespace rovu {

std::filesystem::path installed_node_path() {
    const std::filesystem::path home = home_dir();
    if (home.empty()) return {};
    return home / ".rovu" / "node" / "bin" / "node";
}

namespace {

constexpr std::string_view ARROW = " \u2192 ";

std::string report_line(const std::filesystem::path& path, std::string_view reason) {
    return display_path(path) + std::string(ARROW) + std::string(reason);
}

// The report line saying why `reply` does not qualify, or nothing when it does.
std::optional<std::string> rejection(const std::filesystem::path& path, const NodeAnswer& reply) {
    switch (reply.kind) {
        case NodeAnswer::Kind::missing:
            return report_line(path, NOT_FOUND_CLASS);
        case NodeAnswer::Kind::failed:
            return report_line(path, failure_class(reply.error));
        case NodeAnswer::Kind::timed_out:
            return report_line(path, TIMED_OUT_CLASS);
        case NodeAnswer::Kind::answered:
            break;
    }
    // The exit status is not looked at: the search takes what a runtime says it is, and
    // check_node is the strict test.
    const auto major = node_major_version(reply.answer);
    if (!major) return report_line(path, "answered " + reply.answer);
    if (*major < MIN_NODE_MAJOR)
        return report_line(path, "v" + std::to_string(*major) + ", too old");
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

NodeSearch search_node_candidates(const std::vector<std::filesystem::path>& candidates,
                                  const std::filesystem::path& installed,
                                  std::chrono::milliseconds bound) {
    std::vector<std::string> lines;
    for (const auto& candidate : candidates) {
        const NodeAnswer reply = ask_node_version(candidate, bound);
        // Most candidates are places where node might be; their absence is not news.
        if (reply.kind == NodeAnswer::Kind::missing) continue;
        auto why_not = rejection(candidate, reply);
        if (!why_not) return candidate;
        lines.push_back(std::move(*why_not));
    }
    // Our own runtime was among the candidates. If it is there it did not qualify: a
    // runtime cut short by a full disk or a killed unpack must not count as one, or the page
    // would never install again and every start would fail. Saying so lets the page install,
    // and the installer replaces what is there.
    struct stat info {};
    if (installed.empty()) {
        lines.push_back("~/.rovu/node/bin/node" + std::string(ARROW) +
                        "no home folder: " + std::string(NO_HOME_REASON));
    } else if (::stat(installed.c_str(), &info) == 0) {
        lines.push_back(report_line(installed, "will not run"));
    } else {
        lines.push_back(report_line(installed, "not there yet"));
    }
    return unexpected(joined(lines));
}

NodeSearch find_node(const SearchBounds& bounds) {
    // The whole list, probe included, is known before the first candidate starts.
    const auto candidates = node_candidates(home_dir(), login_path_dirs(bounds.login_shell));
    return search_node_candidates(candidates, installed_node_path(), bounds.node_answer);
}

NodeSearch find_node() {
    return find_node(SearchBounds{});
}

}  // namespace rovu
