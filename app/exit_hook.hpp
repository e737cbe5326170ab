#pragma once
#include "shell/app_event.hpp"
#include "host/app_handle.hpp"

namespace rovu {

// The program's event callback: on exit-requested and on exit it ends the CLI run, if one
// is open; every other event is ignored. Never fails the exit.
void exit_hook(AppHandle& app, AppEvent event);

}  // namespace rovu
