#pragma once
// The application's embedded configuration: identity, its one window, the page files and
// the permission set. Fixed at build time; nothing is read from a file or the environment.
#include "shell/app_context.hpp"

namespace rovu {

AppContext app_context();

// web/index.html, boot.js, testmode.html and testmode.js, Brotli-compressed by the build.
PageTable app_pages();

}  // namespace rovu
