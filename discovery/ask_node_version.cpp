#include "discovery/ask_node_version.hpp"

#include <cerrno>

#include "base/child_process.hpp"
#include "base/utf8.hpp"

namespace rovu {

NodeAnswer ask_node_version(const std::filesystem::path& path, std::chrono::milliseconds bound) {
    SpawnOptions options;
    options.argv = {path.native(), "-v"};
    options.stdin_mode = StdinMode::null;
    auto captured = run_captured(std::move(options), bound);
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
    result.answer = std::string(trim_unicode(lossy_utf8(captured->out)));
    return result;
}

}  // namespace rovu
