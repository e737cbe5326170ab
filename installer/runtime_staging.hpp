#pragma once
// The runtime is never unpacked in place: it is unpacked into a staging folder beside
// ~/.rovu/node (so that a rename moves it), proven to run, and only then renamed into place.
// A full disk, a killed unpack or a crash therefore leaves ~/.rovu/node as it was.
#include <filesystem>

#include "base/result.hpp"

namespace rovu {

// What an earlier attempt that was killed may have left: the staging folder, the runtime it
// moved aside, half-downloaded archives and half-written records. Called with the install
// lock held, so no live attempt owns any of them. Failures are ignored: a staging folder that
// stays makes make_staging_dir fail with its name.
void remove_leftovers(const std::filesystem::path& root, const std::filesystem::path& tmp);

// ~/.rovu/node.staging, created anew (never one that is already there) and private.
Result<void> make_staging_dir(const std::filesystem::path& staging);

// Renames `staging` to `runtime_dir`. Whatever stands at `runtime_dir` is first renamed to
// `retired` and removed afterwards. Fails with the paths involved and the system's text.
Result<void> put_in_place(const std::filesystem::path& staging,
                          const std::filesystem::path& runtime_dir,
                          const std::filesystem::path& retired);

// The names under ~/.rovu.
std::filesystem::path staging_dir(const std::filesystem::path& root);
std::filesystem::path retired_dir(const std::filesystem::path& root);

}  // namespace rovu
