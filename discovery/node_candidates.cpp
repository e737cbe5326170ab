#include "discovery/node_candidates.hpp"

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "base/byte_path.hpp"

namespace rovu {
namespace {

// Entry names of `root`, hidden ones and plain files included; nothing if it cannot be listed.
std::vector<std::string> entry_names(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), &::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

void add_unique(std::vector<std::filesystem::path>& list, std::filesystem::path candidate) {
    const bool seen = std::any_of(list.begin(), list.end(),
                                  [&](const auto& known) { return same_path(known, candidate); });
    if (!seen) list.push_back(std::move(candidate));
}

}  // namespace

std::vector<std::filesystem::path> greatest_version_entries(const std::filesystem::path& root) {
    std::vector<std::string> names = entry_names(root);
    // std::string orders bytes as unsigned, so v9.0.0 comes after v22.1.0, as byte order says.
    std::sort(names.begin(), names.end(), std::greater<>());
    if (names.size() > VERSION_MANAGER_PICKS) names.resize(VERSION_MANAGER_PICKS);
    std::vector<std::filesystem::path> entries;
    for (const auto& name : names) entries.push_back(root / name);
    return entries;
}

std::vector<std::filesystem::path> node_candidates(
    const std::filesystem::path& home, const std::vector<std::string>& login_dirs,
    std::span<const std::filesystem::path> system_dirs) {
    std::vector<std::filesystem::path> list;
    add_unique(list, "node");
    for (const auto& dir : login_dirs) add_unique(list, std::filesystem::path(dir) / "node");
    for (const auto& dir : system_dirs) add_unique(list, dir / "node");
    // Without a home there is nothing per-user to look at; relative paths would depend on the
    // working directory.
    if (home.empty()) return list;
    for (const auto& dir : HOME_NODE_DIRS) add_unique(list, home / dir / "node");
    for (const auto& root : VERSION_MANAGER_ROOTS) {
        for (const auto& entry : greatest_version_entries(home / root)) {
            add_unique(list, entry / "bin" / "node");
            add_unique(list, entry / "installation" / "bin" / "node");
        }
    }
    return list;
}

}  // namespace rovu
