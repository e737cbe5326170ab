#pragma once

namespace rovu {

// What the shell tells the program's event callback about the application's life.
enum class AppEvent {
    ready,           // the event loop turns and the windows exist
    exit_requested,  // the last window has been closed
    exit,            // the event loop is ending; sent once
};

}  // namespace rovu
