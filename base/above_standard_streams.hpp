#pragma once
// Keeping a new descriptor clear of 0-2: a launcher started with a standard stream closed
// gets its next descriptor there, where a child's dup2 onto 0-2 (or a helper's /dev/null)
// would replace it.

namespace rovu {

// Takes `fd` and answers one at 3 or above for the same file, close-on-exec: `fd` itself when
// it already is, else a copy (and `fd` is closed). -1, with errno set and `fd` closed, when no
// copy can be made. Async-signal-safe.
int above_standard_streams(int fd) noexcept;

}  // namespace rovu
