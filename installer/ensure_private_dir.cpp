#include "installer/ensure_private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"

namespace rovu {

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
    struct stat before {};
    const bool existed = ::stat(dir.c_str(), &before) == 0;
    // A file where the folder belongs would otherwise surface as "File exists", or later as
    // "Not a directory" with the name of something inside it.
    if (existed && !S_ISDIR(before.st_mode))
        return fail("could not create " + display_path(dir) + ": " + os_error_text(ENOTDIR));

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return fail("could not create " + display_path(dir) + ": " + os_error_text(error.value()));

    struct stat now {};
    if (::stat(dir.c_str(), &now) != 0)
        return fail("could not inspect " + display_path(dir) + ": " + os_error_text(errno));
    const mode_t current = now.st_mode & 0777;
    const mode_t wanted = existed ? (current & 0755) : 0700;
    if (wanted != current) {
        while (::chmod(dir.c_str(), wanted) != 0 && errno == EINTR) {
        }
    }
    return {};
}

}  // namespace rovu
