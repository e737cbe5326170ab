#include "launcher/drain_output.hpp"

#include <thread>

namespace rovu {

void drain_output(LineReader reader) {
    // Whatever the CLI prints here is never shown, so nothing looks at it, not even whether
    // it is UTF-8: stopping at a bad byte would close the pipe under a CLI that still writes.
    std::thread([reader = std::move(reader)]() mutable { reader.discard_rest(); }).detach();
}

}  // namespace rovu
