#pragma once
// The page commands and how a call reaches them. Shared by the window and rovu-doctor.
#include <functional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "host/app_handle.hpp"

namespace rovu {

using CommandReply = std::function<void(Result<OrderedJson>)>;

// Starts the command called `name` (exact, case-sensitive) as a task and answers through
// `reply` when it ends; a task that panics answers with the panic text. Returns false,
// answering nothing, when no command has that name: the shell then says it was not found.
bool dispatch_command(AppHandle& app, std::string_view name, const Json& args,
                      CommandReply reply);

}  // namespace rovu
