#pragma once
// What a command sees of the program it runs in: events to the pages, the resource
// directory, the window's hand-over, the managed state and the task runtime. The window,
// rovu-doctor and the tests each provide one; the commands never know which. It sits below
// both the commands and the shells, so neither reaches up for it.
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "host/managed_state.hpp"
#include "host/task_runtime.hpp"

namespace rovu {

class AppHandle {
  public:
    virtual ~AppHandle() = default;

    // Delivers `payload` under `event` to every page handler subscribed to it, in the order
    // emitted. Callable from any thread; nobody listening is not an error.
    virtual void emit(const std::string& event, const Json& payload) = 0;

    // The application's resource directory: ../Resources beside the executable's folder,
    // absolute, links resolved.
    virtual Result<std::filesystem::path> resource_dir() const = 0;

    // The windows showing the application's own pages may leave them for `address`, and for
    // nothing else: the address the CLI's handshake gave. Callable from any thread; in force
    // before any reply the caller sends after it.
    virtual void arm_handover(const std::string& address) = 0;

    // Brings every window back to its start page with a fresh page bridge, whatever it shows:
    // the CLI's run ended, or its page could not be loaded. Only the native side can do this;
    // no page can. Callable from any thread.
    virtual void reopen_start_page() = 0;

    virtual ManagedState& state() = 0;
    virtual TaskRuntime& tasks() = 0;
};

}  // namespace rovu
