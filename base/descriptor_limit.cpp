#include "base/descriptor_limit.hpp"

#include <sys/resource.h>

namespace rovu {
namespace {

rlimit original{};
bool raised = false;

}  // namespace

void raise_descriptor_limit() {
    if (raised || ::getrlimit(RLIMIT_NOFILE, &original) != 0) return;
    if (original.rlim_cur >= original.rlim_max) return;
    rlimit wanted = original;
    wanted.rlim_cur = original.rlim_max;
    raised = ::setrlimit(RLIMIT_NOFILE, &wanted) == 0;
}

void restore_descriptor_limit_in_child() noexcept {
    if (raised) ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace rovu
