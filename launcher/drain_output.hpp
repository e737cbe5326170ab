#pragma once
#include "launcher/line_reader.hpp"

namespace rovu {

// Reads and throws away the rest of a CLI stream on a detached thread of its own, so that
// the CLI never blocks on a full pipe; the thread closes the stream and ends when the stream
// ends or a read fails.
void drain_output(LineReader reader);

}  // namespace rovu
