#pragma once

namespace rovu {

// Starts the application and hands this thread to the window's event loop. Does not
// return: the process ends when the loop does.
[[noreturn]] void run();

}  // namespace rovu
