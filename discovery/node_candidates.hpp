#pragma once
// Where find_node looks, in the order it looks.
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace rovu {

// Common system install directories, tried after the login PATH.
inline const std::array<std::filesystem::path, 5> SYSTEM_NODE_DIRS{
    "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/snap/bin"};

// Per-user install directories, relative to home.
inline const std::array<std::filesystem::path, 10> HOME_NODE_DIRS{
    ".rovu/node/bin",    ".volta/bin",   ".asdf/shims", ".bun/bin", ".local/bin",
    ".local/share/pnpm", "Library/pnpm", "n/bin",       ".n/bin",   "bin"};

// Folders of nvm and fnm that hold one entry per installed version, relative to home.
inline const std::array<std::filesystem::path, 4> VERSION_MANAGER_ROOTS{
    ".nvm/versions/node", ".local/share/fnm/node-versions",
    "Library/Application Support/fnm/node-versions", ".fnm/node-versions"};

// How many of a version manager's greatest-named entries are tried.
inline constexpr std::size_t VERSION_MANAGER_PICKS = 3;

// The entries of `root` with the greatest names in byte order, greatest first, at most
// VERSION_MANAGER_PICKS of them. A root that cannot be listed gives none.
std::vector<std::filesystem::path> greatest_version_entries(const std::filesystem::path& root);

// The candidate list: the bare "node", each login directory, each of `system_dirs`, the
// home directories, then the version-manager entries (none of those two when `home` is
// empty); duplicates (by components) removed, first occurrence kept.
std::vector<std::filesystem::path> node_candidates(
    const std::filesystem::path& home, const std::vector<std::string>& login_dirs,
    std::span<const std::filesystem::path> system_dirs = SYSTEM_NODE_DIRS);

}  // namespace rovu
