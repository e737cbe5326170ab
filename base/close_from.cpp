#include "base/close_from.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace rovu {

void close_descriptors_from(int lowest) noexcept {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, lowest, ~0U, 0) == 0) return;
#endif
    // Older kernels: one close a number, up to the limit the launcher may have raised.
    rlimit limit{};
    rlim_t highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highest = limit.rlim_cur;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < highest; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace rovu
