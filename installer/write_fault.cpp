#include "installer/write_fault.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/unique_fd.hpp"

namespace rovu {

int write_fault(const std::filesystem::path& file) {
    int fd;
    do {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    const UniqueFd out(fd);
    if (!out) return errno;
    static const char block[64 << 10] = {};
    for (std::size_t written = 0; written < sizeof block;) {
        const ssize_t n = ::write(out.get(), block + written, sizeof block - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        written += static_cast<std::size_t>(n);
    }
    // Quotas and network file systems may only object when the data is flushed.
    if (::fsync(out.get()) != 0) return errno;
    return 0;
}

}  // namespace rovu
