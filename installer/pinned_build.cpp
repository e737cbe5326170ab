#include "installer/node_release.hpp"

namespace rovu {

std::optional<PinnedBuild> pinned_build(std::span<const PinnedBuild> builds, std::string_view os,
                                        std::string_view arch) {
    for (const PinnedBuild& build : builds)
        if (build.os == os && build.arch == arch) return build;
    return std::nullopt;
}

}  // namespace rovu
