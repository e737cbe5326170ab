#include "shell/bridge_texts.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/permissions.hpp"

namespace rovu {
namespace {

Result<std::string> string_arg(const Json& args, const char* name) {
    if (!args.is_object() || !args.contains(name) || !args[name].is_string())
        return fail(std::string("missing string argument ") + name);
    return args[name].get<std::string>();
}

Result<std::int64_t> handler_arg(const Json& args) {
    if (!args.is_object() || !args.contains("handler") || !args["handler"].is_number_integer())
        return fail("missing integer argument handler");
    return args["handler"].get<std::int64_t>();
}

}  // namespace

Result<OrderedJson> GtkShell::run_built_in(Window& window, const BridgeCall& call) {
    const std::string_view name = call.name;
    if (name == EVENT_LISTEN || name == EVENT_UNLISTEN) {
        auto event = string_arg(call.args, "event");
        if (!event) return fail(event.error());
        auto handler = handler_arg(call.args);
        if (!handler) return fail(handler.error());
        if (name == EVENT_LISTEN)
            window.subscriptions[*handler] = *event;
        else
            window.subscriptions.erase(*handler);
        return OrderedJson(nullptr);
    }
    if (name == EVENT_EMIT || name == EVENT_EMIT_TO) {
        auto event = string_arg(call.args, "event");
        if (!event) return fail(event.error());
        const Json payload = call.args.value("payload", Json());
        if (name == EVENT_EMIT_TO) {
            auto target = string_arg(call.args, "target");
            if (!target) return fail(target.error());
            // Naming a window we do not have delivers to nobody.
            queue_event(*event, payload, *target);
            return OrderedJson(nullptr);
        }
        emit(*event, payload);
        return OrderedJson(nullptr);
    }
    // A built-in the permission set allows but this shell does not carry.
    return fail(command_not_found(call.name));
}

}  // namespace rovu
