#include "discovery/check_node.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "base/child_process.hpp"
#include "base/utf8.hpp"

namespace rovu {

NodeAnswer ask_node_version(const std::filesystem::path& path, std::chrono::milliseconds bound) {
    SpawnOptions options;
    options.argv = {path.native(), "-v"};
    options.stdin_mode = StdinMode::null;
    // A version answer is a few bytes; more is kept only to show a strange answer in a report.
    CaptureOptions capture;
    capture.out = Keep{16 << 10, 0};
    capture.err = Keep{};
    capture.deadline = bound;
    auto captured = run_captured(std::move(options), capture);
    NodeAnswer result;
    if (!captured) {
        result.kind =
            captured.error().code == ENOENT ? NodeAnswer::Kind::missing : NodeAnswer::Kind::failed;
        result.error = captured.error().code;
        return result;
    }
    if (captured->timed_out) {
        result.kind = NodeAnswer::Kind::timed_out;
        return result;
    }
    result.kind = NodeAnswer::Kind::answered;
    result.status = captured->status;
    result.answer = std::string(trim_unicode(lossy_utf8(captured->out.text())));
    return result;
}

std::optional<std::uint32_t> node_major_version(std::string_view answer) {
    while (answer.starts_with('v')) answer.remove_prefix(1);
    std::string_view major = answer.substr(0, answer.find('.'));
    if (major.starts_with('+')) major.remove_prefix(1);
    if (major.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : major) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool check_node(const std::filesystem::path& path, std::chrono::milliseconds bound) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    const NodeAnswer reply = ask_node_version(path, bound);
    if (reply.kind != NodeAnswer::Kind::answered || !exited_with(reply.status, 0)) return false;
    const auto major = node_major_version(reply.answer);
    return major && *major >= MIN_NODE_MAJOR;
}

bool check_node(const std::filesystem::path& path) {
    return check_node(path, NODE_ANSWER_BOUND);
}

}  // namespace rovu
