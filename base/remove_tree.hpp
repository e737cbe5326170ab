#pragma once
// Removing what Rovu wrote itself, without ever following a link: a link found on the way is
// removed as a link, and what it leads to stays as it is.
#include <filesystem>

namespace rovu {

// Removes `name` inside the folder open at `parent`: a file or link is unlinked, a folder is
// emptied the same way and then removed. Answers false when something could not be removed
// (the rest is removed all the same); a name that is not there counts as removed.
bool remove_tree_at(int parent, const std::filesystem::path& name);

}  // namespace rovu
