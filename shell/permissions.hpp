#pragma once
// The shell's built-in page functions and the rule that decides which of them a page may
// call. The program's own commands are not built-ins and never pass through here.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"

namespace rovu {

inline constexpr std::string_view EVENT_LISTEN = "shell.event.listen";
inline constexpr std::string_view EVENT_UNLISTEN = "shell.event.unlisten";
inline constexpr std::string_view EVENT_EMIT = "shell.event.emit";
inline constexpr std::string_view EVENT_EMIT_TO = "shell.event.emit_to";

// Every built-in the shell knows, by its full command name.
std::span<const std::string_view> built_in_commands();

bool is_built_in(std::string_view name);

// The refusal text when `name` is a built-in that `grant` does not allow in `window`;
// nothing when the call may go ahead (an allowed built-in, or not a built-in at all).
std::optional<std::string> permission_refusal(const PermissionGrant& grant, std::string_view window,
                                              std::string_view name);

}  // namespace rovu
