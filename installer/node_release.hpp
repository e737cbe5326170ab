#pragma once
// The one Node release the installer fetches, where from, and how its names are formed.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer/install_plan.hpp"

namespace rovu {

inline constexpr std::string_view NODE_VERSION = "v22.23.2";

struct PinnedBuildRow {
    std::string_view os, arch, sha256;
};

// The digests of the published archives of NODE_VERSION; compared byte for byte with what
// the checksum tool prints, so they stay lower-case.
inline constexpr std::array<PinnedBuildRow, 4> PINNED_BUILDS{{
    {"darwin", "arm64", "5eff7a9011895aae3f29d06f167b84a62b028a591370c7cafb59103559fd26e1"},
    {"darwin", "x64", "96dff79f4e19a78715da559ec7cac2028f4985a175ea0c3454625a269c21deb7"},
    {"linux", "arm64", "fff4078c5def658577f92c88db7db3bc0072924bfb93fe52c1e744a54e94abb8"},
    {"linux", "x64", "d60acfe00a2932254bb0ad20e01b0d74397a0875595de719654b214f4b03f307"},
}};

// Tried in this order. Each serves the distribution layout: {base}/{version}/{archive}.
inline constexpr std::array<std::string_view, 5> NODE_SOURCES{{
    "https://nodejs.org/dist",
    "https://cdn.npmmirror.com/binaries/node",
    "https://mirrors.tuna.tsinghua.edu.cn/nodejs-release",
    "https://mirrors.ustc.edu.cn/node",
    "https://mirrors.aliyun.com/nodejs-release",
}};

// This build's platform in Node's own names, fixed at compile time.
#if defined(__APPLE__)
inline constexpr std::string_view THIS_OS = "darwin";
#elif defined(__linux__)
inline constexpr std::string_view THIS_OS = "linux";
#else
inline constexpr std::string_view THIS_OS = "unknown";
#endif
#if defined(__aarch64__) || defined(__arm64__)
inline constexpr std::string_view THIS_ARCH = "arm64";
#elif defined(__x86_64__)
inline constexpr std::string_view THIS_ARCH = "x64";
#else
inline constexpr std::string_view THIS_ARCH = "unknown";
#endif

// The first build whose os and arch equal the given ones exactly, or nothing.
std::optional<PinnedBuild> pinned_build(std::span<const PinnedBuild> builds, std::string_view os,
                                        std::string_view arch);

// "node-{version}-{os}-{arch}.tar.xz".
std::string archive_name(std::string_view version, std::string_view os, std::string_view arch);

// "{base}/{version}/{archive}".
std::string download_url(std::string_view base, std::string_view version, std::string_view archive);

// The third '/'-separated field of `url` (the host of "scheme://host/path"), or nothing
// when there are fewer than three fields.
std::optional<std::string> url_host(std::string_view url);

// How a source is named in messages: its host, or the whole base when it has no host field.
std::string source_label(std::string_view base);

}  // namespace rovu
