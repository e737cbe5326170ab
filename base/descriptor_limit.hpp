#pragma once
// The web engine, its helpers and the children's pipes take many descriptors; a session that
// starts programs with a low soft limit (20 has been seen) makes the window die on a library's
// error. As browsers do, the launcher raises its soft limit to the hard one at start, and its
// children get the limit back as they would have had it.

namespace rovu {

// Once, at start, before any thread: the soft limit on open descriptors becomes the hard one.
void raise_descriptor_limit();

// In a child between its start and its program: the soft limit the launcher was started with.
// Async-signal-safe; does nothing when the limit was never raised.
void restore_descriptor_limit_in_child() noexcept;

}  // namespace rovu
