#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/process_end.hpp"
#include "launcher/exit_watch.hpp"

namespace rovu {

// A pidfd becomes readable when its process ends, and keeps naming that process even once
// the pid is reused.
ExitWatch::ExitWatch(pid_t pid) : process_(open_pidfd(pid)) {}

bool ExitWatch::wait(int wake) const {
    constexpr int POLL_WITHOUT_PIDFD_MS = 250;
    for (;;) {
        pollfd fds[2] = {{wake, POLLIN, 0}, {process_.get(), POLLIN, 0}};
        const nfds_t count = process_ ? 2 : 1;
        const int ready = ::poll(fds, count, process_ ? -1 : POLL_WITHOUT_PIDFD_MS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            // Cannot wait here: let the caller look, at the pace it would without a pidfd.
            ::usleep(POLL_WITHOUT_PIDFD_MS * 1000);
            return true;
        }
        if (fds[0].revents != 0) return false;
        return true;
    }
}

}  // namespace rovu
