#include "discovery/check_node.hpp"

#include <sys/stat.h>

#include "base/child_process.hpp"
#include "discovery/ask_node_version.hpp"
#include "discovery/node_major_version.hpp"

namespace rovu {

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
