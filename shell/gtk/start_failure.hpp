#pragma once
// Never an empty desktop. WebKit reports what stops it from starting (its sandbox, its bus
// proxy, a web process that dies as it is launched) as a fatal GLib error and then aborts
// the application, before any window shows. Until the first page has been shown, such an
// error is also shown in a native message, and the application ends once the person has
// read it.
namespace rovu {

// Before WebKit starts, on the main thread: GLib's log passes through the watch from now on
// (everything is still written where GLib writes it).
void show_fatal_start_errors();

// A page has been shown: fatal errors are GLib's alone again.
void start_is_over();

}  // namespace rovu
