#pragma once
// The runtime is never unpacked in place: it is unpacked into a staging folder beside
// ~/.rovu/node (so that a rename moves it), proven to run, and only then renamed into place.
// A full disk, a killed unpack or a crash therefore leaves ~/.rovu/node as it was.
//
// Everything here works relative to the open ~/.rovu and removes only the names the
// installer writes itself; a link found at one of them is removed as a link and what it leads
// to is never entered.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace rovu {

// The names under ~/.rovu.
inline constexpr const char* RUNTIME_NAME = "node";
inline constexpr const char* STAGING_NAME = "node.staging";
inline constexpr const char* RETIRED_NAME = "node.old";
inline constexpr const char* RECORD_NAME = "node-install.json";

// What an earlier attempt that was killed may have left, in the folders open at `root`
// (~/.rovu) and `tmp`: the staging folder, the runtime it moved aside, the archive named
// `archive` and half-written records. Called with the install lock held, so no live attempt
// owns any of them. Failures are ignored: a staging folder that stays makes make_staging_dir
// fail with its name.
void remove_leftovers(int root, int tmp, const std::string& archive);

// ~/.rovu/node.staging, created anew (never one that is already there) and private. `shown`
// is its full path, for messages.
Result<void> make_staging_dir(int root, const std::filesystem::path& shown);

// Renames node.staging to node inside `root`. Whatever stands at node is first renamed to
// node.old and removed afterwards. Fails with the paths involved (under `root_path`) and the
// system's text.
Result<void> put_in_place(int root, const std::filesystem::path& root_path);

}  // namespace rovu
