#include "installer/node_release.hpp"

namespace rovu {

std::optional<PinnedBuild> pinned_build(std::span<const PinnedBuild> builds, std::string_view os,
                                        std::string_view arch) {
    for (const PinnedBuild& build : builds)
        if (build.os == os && build.arch == arch) return build;
    return std::nullopt;
}

std::string archive_name(std::string_view version, std::string_view os, std::string_view arch) {
    std::string name = "node-";
    name.append(version).append("-").append(os).append("-").append(arch).append(".tar.xz");
    return name;
}

std::string download_url(std::string_view base, std::string_view version,
                         std::string_view archive) {
    std::string url(base);
    url.append("/").append(version).append("/").append(archive);
    return url;
}

std::optional<std::string> url_host(std::string_view url) {
    // Fields are counted the way a plain split at every '/' counts them, so "https://h/p"
    // gives "https:", "", "h", "p".
    const std::size_t first = url.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = url.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::size_t third = url.find('/', second + 1);
    return std::string(url.substr(
        second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1));
}

std::string source_label(std::string_view base) {
    auto host = url_host(base);
    return host ? *host : std::string(base);
}

}  // namespace rovu
