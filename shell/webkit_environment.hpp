#pragma once
// The switches WebKit reads from the environment as it starts, set before any thread does
// (setenv is not safe beside threads that read the environment).
namespace rovu {

// Turns WebKit's DMA-BUF renderer off where NVIDIA's driver is loaded, whatever the display:
// under X11 it leaves the view blank, under Wayland it ends the whole application with a
// protocol error before any retry can run. A WEBKIT_DISABLE_DMABUF_RENDERER the person set,
// whatever its value, stands.
void prepare_webkit_environment();

// Whether NVIDIA's kernel driver is loaded.
bool nvidia_driver_loaded();

}  // namespace rovu
