#pragma once
// One install at a time per home, across processes: two windows, or a window and
// rovu-doctor, would otherwise download into the same file and unpack over each other.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace rovu {

// How a wait for another install is watched.
struct LockWait {
    // Told, about once a second while the wait lasts, what it waits for ("waiting for
    // another install of the Node runtime to finish (process 123, rovu-doctor)").
    std::function<void(const std::string& note)> waiting;
    // The holder's download: while it grows, the holder is at work.
    std::filesystem::path download;
    // How long a holder may go without progress before the wait fails. Progress is the
    // download growing, or the holder running at all: a running holder's own waits are
    // bounded, so a stopped (or unseen) holder whose download stands still is stuck.
    std::chrono::milliseconds no_progress_limit{60000};
    // How long a holder that runs may go without its download moving: RUNNING_HOLDER_STALLS
    // times `no_progress_limit`. Its quiet steps (five sources probed at up to 16 s each, the
    // checksum, the unpack, the run check) take far less on a sound machine; one that hangs
    // in them (a file system that no longer answers) would otherwise hold every wait.
    std::chrono::milliseconds running_limit{600000};
};

inline constexpr int RUNNING_HOLDER_STALLS = 10;

// Opens (creating it if need be, never through a link) `name` in the folder open at `root`,
// waits for an exclusive lock on it and writes this process's id into it, so that whoever
// waits next can say whom they wait for. The lock lasts as long as the descriptor, and the
// kernel drops it when a holder dies, however it dies, so a holder that is gone is taken over
// at once. `shown` is the file's full path, for messages. Fails with "could not open
// {file}: " or "could not lock {file}: " and the system's text, or with the message that
// names a holder which made no progress for `wait.no_progress_limit`, or ran for
// `wait.running_limit` without its download moving.
Result<UniqueFd> take_install_lock(int root, const std::filesystem::path& name,
                                   const std::filesystem::path& shown, const LockWait& wait);

// The process id written in a lock file open at `fd`, or 0 when there is none.
pid_t lock_holder(int fd);

}  // namespace rovu
