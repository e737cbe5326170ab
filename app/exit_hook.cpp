#include "app/exit_hook.hpp"

#include "base/child_process.hpp"
#include "launcher/running.hpp"

namespace rovu {

void exit_hook(AppHandle& app, AppEvent event) {
    if (event != AppEvent::exit_requested && event != AppEvent::exit) return;
    // Exit-requested comes first and empties the slot; the second call then finds nothing.
    if (Running* running = app.state().get<Running>()) running->end_run();
    // Whatever else is still running (a download, an unpack, a search) ends with us too.
    end_all_children();
}

}  // namespace rovu
