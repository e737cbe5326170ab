#pragma once
#include <filesystem>

namespace rovu {

// ~/.rovu/node/bin/node, home read afresh (relative when HOME is unset).
std::filesystem::path installed_node_path();

}  // namespace rovu
