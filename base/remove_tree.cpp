#include "base/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace rovu {
namespace {

// The names in the folder open at `fd`, read through a descriptor of their own so that `fd`
// stays usable for the removals.
std::vector<std::string> entries(int fd) {
    std::vector<std::string> names;
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

bool remove_tree_at(int parent, const std::filesystem::path& name) {
    const char* const entry = name.c_str();
    if (::unlinkat(parent, entry, 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    // A folder: opened without following a link, so that a link swapped in for it is never
    // walked into.
    const int fd = ::openat(parent, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool all = true;
    for (const std::string& inside : entries(fd)) all = remove_tree_at(fd, inside) && all;
    ::close(fd);
    if (::unlinkat(parent, entry, AT_REMOVEDIR) == 0 || errno == ENOENT) return all;
    return false;
}

}  // namespace rovu
