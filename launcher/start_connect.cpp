#include "launcher/start_connect.hpp"

#include "app/app_started_at.hpp"
#include "discovery/find_node.hpp"
#include "launcher/launch_settings.hpp"
#include "launcher/running.hpp"
#include "launcher/start_connect_with.hpp"

namespace rovu {

Result<OrderedJson> start_connect(AppHandle& app) {
    Running* running = app.state().get<Running>();
    if (!running) return fail("the run registry is not registered in this application");
    const LaunchSettings* settings = app.state().get<LaunchSettings>();
    ConnectInputs inputs{
        .find_node = [] { return find_node(); },
        .resource_dir = [&app] { return app.resource_dir(); },
        .started_at = app_started_at(),
        .handshake_wait = settings ? settings->handshake_wait : HANDSHAKE_WAIT,
    };
    auto handshake = start_connect_with(*running, inputs);
    if (!handshake) return fail(handshake.error());
    return handshake_json(*handshake);
}

}  // namespace rovu
