#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app_config.hpp"
#include "app/command_table.hpp"
#include "app/exit_hook.hpp"
#include "base/clock.hpp"
#include "base/descriptor_limit.hpp"
#include "base/lifeline.hpp"
#include "base/trace.hpp"
#include "gio/desktop_proxy_lookup.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/install_plan.hpp"
#include "launcher/running.hpp"
#include "launcher/start_connect.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/webkit_environment.hpp"
#ifdef ROVU_E2E_BUILD
#include "tests/roads/e2e_build.hpp"
#endif

namespace rovu {

void run() {
    // Before anything else: the CLI is told how long the launcher took to get it going.
    const AppStartedAt started_at{unix_millis_now()};
    // The process environment is settled here, before any thread starts (the lifeline's, the
    // task runtime's, GLib's and WebKit's): nothing sets a variable after these two calls,
    // since setenv beside a thread that reads the environment is undefined, and whatever
    // takes the children's environment from a snapshot made later sees what they decided.
    prepare_webkit_environment();
    const SessionBus session_bus = choose_session_bus();
    // Before any thread, and before the window and the web engine open their descriptors.
    raise_descriptor_limit();
    // Before the window and the web engine start (base/lifeline.hpp).
    start_lifeline();
#ifdef ROVU_E2E_BUILD
    // Only the test build rovu-e2e: the launch timeline, before any stamp is made.
    install_timeline_from_env();
#endif
    trace("run started");
    // Before any command runs: installs go through the proxy the desktop names, as the
    // window's own pages do.
    set_desktop_proxy_lookup(desktop_proxy_lookup);

    ShellBuilder builder(session_bus);
    builder.state().manage(std::make_shared<AppStartedAt>(started_at));
    builder.state().manage(std::make_shared<Running>());
#ifdef ROVU_E2E_BUILD
    // Only the test build rovu-e2e: a loopback install plan.
    builder.state().manage(std::make_shared<InstallPlan>(plan_from_env()));
#else
    builder.state().manage(std::make_shared<InstallPlan>(pinned_plan()));
#endif
    builder.on_command([](AppHandle& app, std::string_view name, const Json& args,
                          const std::string& /*window*/, CallReply reply) {
#ifdef ROVU_E2E_BUILD
        trace_command(name);
        reply = [name = std::string(name), reply = std::move(reply)](Result<OrderedJson> outcome) {
            trace_answer(name, outcome);
            reply(std::move(outcome));
        };
#endif
        return dispatch_command(app, name, args, std::move(reply));
    });
    // The CLI's page could not be loaded: its run ends as if the CLI had stopped, and the
    // window goes back to the waiting room, which says so. Off the main loop: ending the run
    // waits for the CLI.
    builder.on_handover_failed(
        [](AppHandle& app, const std::string& address, const std::string& error) {
            Running* running = app.state().get<Running>();
            if (!running) return;
            app.tasks().spawn(
                [running, address, error] { running->end_after_failed_load(address, error); });
        });

    auto shell = builder.build(app_context());
    trace("shell built");
    if (!shell) {
        std::fprintf(stderr, "building the application failed: %s\n", shell.error().c_str());
        std::exit(1);
    }
    const int status = (*shell)->run(exit_hook);

    // Command workers may still be inside a command (a search, a download); destroying the
    // shell or running static destructors under them would race, so the process ends here
    // without either. The exit hook has killed and reaped the CLI of an open run and killed
    // every other child's group; anything started since dies with the process
    // (base/lifeline.hpp).
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace rovu
