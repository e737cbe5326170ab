#include "discovery/installed_node_path.hpp"

#include "base/byte_path.hpp"

namespace rovu {

std::filesystem::path installed_node_path() {
    return home_dir() / ".rovu" / "node" / "bin" / "node";
}

}  // namespace rovu
