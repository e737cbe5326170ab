#include "installer/install_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"

namespace rovu {

Result<UniqueFd> take_install_lock(const std::filesystem::path& file) {
    int fd;
    do {
        // Never through a link: the lock file is ours, under a private folder.
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    UniqueFd lock(fd);
    if (!lock) return fail("could not open " + display_path(file) + ": " + os_error_text(errno));
    int rc;
    do {
        rc = ::flock(lock.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail("could not lock " + display_path(file) + ": " + os_error_text(errno));
    return lock;
}

}  // namespace rovu
