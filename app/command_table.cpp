#include "app/command_table.hpp"

#include <array>
#include <memory>
#include <utility>

#include "base/trace.hpp"
#include "discovery/node_status.hpp"
#include "installer/install_node.hpp"
#include "launcher/start_connect.hpp"

namespace rovu {
namespace {

using Command = Result<OrderedJson> (*)(AppHandle&);

constexpr std::array<std::pair<std::string_view, Command>, 3> COMMANDS{{
    {"node_status", &node_status},
    {"install_node", &install_node},
    {"start_connect", &start_connect},
}};

const std::pair<std::string_view, Command>* find_command(std::string_view name) {
    for (const auto& entry : COMMANDS)
        if (entry.first == name) return &entry;
    return nullptr;
}

}  // namespace

bool dispatch_command(AppHandle& app, std::string_view name, const Json& /*args*/,
                      CommandReply reply) {
    const auto* found = find_command(name);
    if (!found) return false;
    const std::string_view command_name = found->first;
    const Command command = found->second;
    trace("command called", command_name);
    // The reply is shared so that a panicking task can still settle the page's promise.
    auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
    app.tasks().spawn(
        [&app, command_name, command, shared_reply] {
            auto outcome = command(app);
            trace("command returned", command_name);
            (*shared_reply)(std::move(outcome));
        },
        [shared_reply](std::string panic) { (*shared_reply)(fail(std::move(panic))); });
    return true;
}

}  // namespace rovu
