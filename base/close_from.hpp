#pragma once
// Closing every descriptor from one number up, for a process about to run a program or to
// live on as a helper. Async-signal-safe: it runs between clone and exec, and in a process
// forked from a launcher with other threads.

namespace rovu {

void close_descriptors_from(int lowest) noexcept;

}  // namespace rovu
