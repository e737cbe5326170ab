#pragma once
// Finding who else holds a pipe this process made for a child. A child's pipes are made here
// and given to that child alone, so whoever holds one inherited it from the child's tree:
// when the child has ended, they are what is left of it, wherever they went.
#include <sys/types.h>

#include <optional>
#include <vector>

namespace rovu {

// A pipe as the system names it: the same for both of its ends.
struct PipeId {
    dev_t device = 0;
    ino_t inode = 0;
};

// The pipe `fd` is an end of; nothing when it is not a pipe.
std::optional<PipeId> pipe_id(int fd);

// Kills every other process, of those whose descriptors this process may look at, that holds
// an end of one of `pipes`. Each is signalled through a pidfd opened before its descriptors
// are looked at, so a pid handed out again is never hit.
void kill_holders_of(const std::vector<PipeId>& pipes);

}  // namespace rovu
