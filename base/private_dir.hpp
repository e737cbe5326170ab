#pragma once
// The folders Rovu keeps its own files in (~/.rovu and the folders inside it). They are opened
// once, without following a link unless one was put there on purpose, and worked on through
// the descriptor: a name swapped for a link halfway through can then not send a removal or a
// permission change anywhere else.
#include <filesystem>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

// Opens the folder `dir`, creating it (its missing parents too, with the system's default
// permissions) when it is not there, and keeps other users from writing to it:
// - a folder it creates is 700;
// - an existing folder of this user's loses group and other write;
// - a symbolic link at `dir` is followed, as a link the user made to keep the folder
//   elsewhere; the folder it leads to must be this user's and not shared (neither sticky nor
//   writable by all), and then loses group write only;
// - a folder that belongs to another user is refused.
// Fails with a message that names `dir`: "could not create {dir}: " and the system's text,
// or "could not use {dir}: " and the reason it cannot be used safely. A permission change
// that the system refuses is ignored.
Result<UniqueFd> open_private_dir(const std::filesystem::path& dir);

// The same for `name` (one component) inside the folder open at `parent`; `shown` is its
// full path, for messages.
Result<UniqueFd> open_private_dir_at(int parent, const std::filesystem::path& name,
                                     const std::filesystem::path& shown);

}  // namespace rovu
