// rovu-doctor: runs one page command through the window's own dispatcher, headless, and
// prints exactly what the page would have seen, as JSON Lines.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "app/command_table.hpp"
#include "base/child_process.hpp"
#include "base/descriptor_limit.hpp"
#include "base/lifeline.hpp"
#include "base/os_error.hpp"
#include "gio/desktop_proxy_lookup.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/install_plan.hpp"
#include "launcher/running.hpp"
#include "shell/bridge.hpp"
#include "shell/headless_app.hpp"
#include "tools/doctor/doctor_options.hpp"

namespace rovu {
namespace {

void print_line(const OrderedJson& line) {
    // stdout is shared with the event thread; one write per line keeps lines whole.
    const std::string text = to_compact_json(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Result<OrderedJson> run_command(HeadlessApp& app, const std::string& name) {
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<Result<OrderedJson>> outcome;
    const bool taken = dispatch_command(app, name, Json::object(), [&](Result<OrderedJson> r) {
        std::lock_guard lock(mutex);
        outcome = std::move(r);
        settled.notify_all();
    });
    if (!taken) return fail(command_not_found(name));
    std::unique_lock lock(mutex);
    settled.wait(lock, [&] { return outcome.has_value(); });
    return std::move(*outcome);
}

// Keeps an open run until stdin closes or SIGINT/SIGTERM arrives.
void hold_run_open() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    int fds[2];
    if (pipe(fds) != 0) return;
    static int wake_fd = -1;
    wake_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = [](int) { (void)!write(wake_fd, "x", 1); };
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {fds[0], POLLIN, 0}};
    char buffer[4096];
    for (;;) {
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) return;
        if (watched[0].revents) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) return;
        }
    }
}

int doctor(const std::vector<std::string>& args) {
    auto options = parse_doctor_options(args);
    if (!options) {
        std::cerr << "rovu-doctor: " << options.error() << "\n\n" << DOCTOR_USAGE;
        return 2;
    }
    InstallPlan plan = pinned_plan();
    if (options->plan) {
        auto loaded = load_install_plan(*options->plan);
        if (!loaded) {
            std::cerr << "rovu-doctor: " << loaded.error() << "\n";
            return 2;
        }
        plan = std::move(*loaded);
    }
    HeadlessApp app(
        [](const std::string& event, const Json& payload) {
            OrderedJson line;
            line["event"] = event;
            line["payload"] = to_ordered(payload);
            print_line(line);
        },
        options->resources);
    auto running = std::make_shared<Running>();
    app.state().manage(running);
    app.state().manage(std::make_shared<InstallPlan>(std::move(plan)));

    auto outcome = run_command(app, options->command);
    OrderedJson last;
    if (outcome) {
        last["ok"] = std::move(*outcome);
    } else {
        last["error"] = outcome.error();
    }
    print_line(last);
    if (outcome && options->command == "start_connect") {
        hold_run_open();
        running->end_run();
        // As the window's exit: whatever the CLI left behind ends with the run.
        end_all_children();
    }
    return outcome ? 0 : 1;
}

}  // namespace
}  // namespace rovu

int main(int argc, char** argv) {
    // A reader that goes away must not kill us halfway through ending a run.
    signal(SIGPIPE, SIG_IGN);
    rovu::raise_descriptor_limit();
    // Installs go through the desktop's proxy as they would from the window.
    rovu::set_desktop_proxy_lookup(rovu::desktop_proxy_lookup);
    // As the window: every child's group ends with us (base/lifeline.hpp).
    rovu::start_lifeline();
    try {
        return rovu::doctor(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::system_error& error) {
        // A thread the command needed could not be started (a process limit): the command
        // failed, and says so as every failure does.
        rovu::OrderedJson last;
        last["error"] = "could not run " + (argc > 1 ? std::string(argv[1]) : std::string("it")) +
                        ": " + rovu::os_error_text(error.code().value());
        rovu::print_line(last);
        return 1;
    }
}
