#pragma once
// Handing work to the main loop, where the window and WebKit's objects live.
#include <functional>

namespace rovu {

// Runs `job` on the main loop, from any thread. Jobs run in the order they were handed over
// (a hand-over is armed before the reply that tells the page to go), and ahead of the frames
// the window is drawing: at GLib's idle priority a reply or a progress event waited behind
// every frame of the waiting room's animation before it reached the page.
void on_main_loop(std::function<void()> job);

}  // namespace rovu
