#include "installer/node_release.hpp"

namespace rovu {

std::string archive_name(std::string_view version, std::string_view os, std::string_view arch) {
    std::string name = "node-";
    name.append(version).append("-").append(os).append("-").append(arch).append(".tar.xz");
    return name;
}

}  // namespace rovu
