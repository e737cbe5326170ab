#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include "shell/bridge.hpp"

namespace rovu {
namespace {

// The refused families are listed by name so that a page asking for one hears that it is
// not allowed rather than that it does not exist.
constexpr std::array<std::string_view, 30> BUILT_INS{
    EVENT_LISTEN,
    EVENT_UNLISTEN,
    EVENT_EMIT,
    EVENT_EMIT_TO,
    "shell.window.set_size",
    "shell.window.set_min_size",
    "shell.window.set_max_size",
    "shell.window.set_position",
    "shell.window.set_title",
    "shell.window.close",
    "shell.window.destroy",
    "shell.window.hide",
    "shell.window.show",
    "shell.window.maximize",
    "shell.window.minimize",
    "shell.window.set_fullscreen",
    "shell.window.start_dragging",
    "shell.webview.navigate",
    "shell.webview.set_zoom",
    "shell.webview.print",
    "shell.app.exit",
    "shell.app.restart",
    "shell.app.version",
    "shell.menu.new",
    "shell.menu.append",
    "shell.path.resolve_directory",
    "shell.image.from_bytes",
    "shell.resource.close",
    "shell.tray.new",
    "shell.tray.set_icon",
};

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const std::string_view> built_in_commands() {
    return BUILT_INS;
}

bool is_built_in(std::string_view name) {
    return std::find(BUILT_INS.begin(), BUILT_INS.end(), name) != BUILT_INS.end();
}

std::optional<std::string> permission_refusal(const PermissionGrant& grant, std::string_view window,
                                              std::string_view name) {
    if (!is_built_in(name)) return std::nullopt;
    if (contains(grant.windows, window) && contains(grant.allowed, name)) return std::nullopt;
    return command_not_allowed(name);
}

}  // namespace rovu
