/*
 * Takes either of two paths under /sys and /proc as proof of the driver, and writes the variable
 * only while it is unset.
 */
#include <stdlib.h>
#include <unistd.h>

#include "shell/webkit_environment.hpp"

namespace rovu {

bool nvidia_driver_loaded() {
    return ::access("/sys/module/nvidia", F_OK) == 0 ||
           ::access("/proc/driver/nvidia/version", F_OK) == 0;
}

void prepare_webkit_environment() {
    if (::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    if (nvidia_driver_loaded()) ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace rovu
