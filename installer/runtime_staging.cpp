#include "installer/runtime_staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "base/remove_tree.hpp"

namespace rovu {
namespace {

// A record is written beside its final name first; a killed write leaves that file.
void remove_record_temporaries(int root) {
    const int listing = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    const std::string prefix = std::string(RECORD_NAME) + ".tmp-";
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(prefix))
            (void)remove_tree_at(root, entry->d_name);
    }
    ::closedir(dir);
}

}  // namespace

void remove_leftovers(int root, int tmp, const std::string& archive) {
    (void)remove_tree_at(root, STAGING_NAME);
    (void)remove_tree_at(root, RETIRED_NAME);
    // Only the archive: tmp may be a link to a folder the user keeps other things in.
    (void)remove_tree_at(tmp, archive);
    remove_record_temporaries(root);
}

Result<void> make_staging_dir(int root, const std::filesystem::path& shown) {
    if (::mkdirat(root, STAGING_NAME, 0700) != 0)
        return fail("could not create " + display_path(shown) + ": " + os_error_text(errno));
    return {};
}

Result<void> put_in_place(int root, const std::filesystem::path& root_path) {
    const auto shown = [&](const char* name) { return display_path(root_path / name); };
    // A directory can only be renamed over an empty one, so what is there steps aside first.
    struct stat info {};
    const bool occupied = ::fstatat(root, RUNTIME_NAME, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (occupied && ::renameat(root, RUNTIME_NAME, root, RETIRED_NAME) != 0)
        return fail("could not move " + shown(RUNTIME_NAME) + " aside to " + shown(RETIRED_NAME) +
                    ": " + os_error_text(errno));
    if (::renameat(root, STAGING_NAME, root, RUNTIME_NAME) != 0) {
        const int code = errno;
        if (occupied) ::renameat(root, RETIRED_NAME, root, RUNTIME_NAME);
        return fail("could not move " + shown(STAGING_NAME) + " to " + shown(RUNTIME_NAME) + ": " +
                    os_error_text(code));
    }
    if (occupied) (void)remove_tree_at(root, RETIRED_NAME);
    return {};
}

}  // namespace rovu
