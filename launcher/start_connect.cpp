#include "launcher/start_connect.hpp"

#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/child_process.hpp"
#include "base/clock.hpp"
#include "base/trace.hpp"
#include "discovery/find_node.hpp"
#include "launcher/cli_address.hpp"
#include "launcher/cli_ended.hpp"
#include "launcher/line_reader.hpp"
#include "launcher/locate_cli.hpp"
#include "launcher/output_tail.hpp"
#include "launcher/read_handshake.hpp"
#include "launcher/running.hpp"

namespace rovu {
namespace {

namespace fs = std::filesystem;

// A CLI whose output has ended is usually on its way out: it gets this long to end by itself,
// so that the message can say how it ended, before it is stopped.
constexpr std::chrono::milliseconds EXIT_GRACE{500};
// How long its standard error may take to reach its end once it is reaped.
constexpr std::chrono::milliseconds TAIL_WAIT{1000};

std::string as_sentence(std::string text) {
    if (!text.empty()) text[0] = ascii_upper(text[0]);
    return text + ".";
}

SpawnOptions cli_command(const fs::path& node, const fs::path& entry, std::uint64_t started_at) {
    SpawnOptions options;
    options.argv = {node.string(), entry.string(), "connect", "--json", "--surface", "desktop"};
    options.env = environment_with("ROVU_APP_STARTED_AT", std::to_string(started_at));
    // The connect run reads no input. It leads a process group of its own, so a read of the
    // terminal the launcher was started from would stop it with SIGTTIN.
    options.stdin_mode = StdinMode::null;
    options.stdout_mode = OutputMode::pipe;
    options.stderr_mode = OutputMode::pipe;
    return options;
}

// A claim on the run slot and, once started, the child not yet stored. Whatever way the start
// ends short of the store, the claim is given up and the child killed and reaped: a CLI left
// running unrecorded would keep its port and outlive the application.
class ClaimedStart {
  public:
    explicit ClaimedStart(Running& running) : running_(running) {}
    ClaimedStart(const ClaimedStart&) = delete;
    ClaimedStart& operator=(const ClaimedStart&) = delete;
    ~ClaimedStart() {
        if (claimed_) running_.release_claim();
        stop_child();
    }

    // False when the run was ended meanwhile; the child is stopped all the same.
    bool adopt(Child child) {
        child_ = std::make_unique<Child>(std::move(child));
        return running_.note_starting(child_->pid());
    }
    Child& child() { return *child_; }

    Running::Stored store(Running::Run run) {
        claimed_ = false;
        const auto stored = running_.store(*child_, std::move(run));
        if (stored == Running::Stored::stored) child_.reset();
        return stored;
    }

    // Gives up the start: the claim first (see Running::release_claim), then the child, which
    // has a moment to end by itself. Says how it ended and what it last wrote to `tail`.
    std::string stop_and_describe(OutputTail& tail, const std::vector<PipeId>& output) {
        if (claimed_) {
            claimed_ = false;
            running_.release_claim();
        }
        const auto until = std::chrono::steady_clock::now() + EXIT_GRACE;
        Poll status = child_->try_wait();
        while (status.running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = child_->try_wait();
        }
        std::string how = status.ended() ? how_it_ended(status.status)
                                         : "it was still running and has been stopped";
        stop_child();
        // What it left behind that still holds its output goes too.
        kill_holders_of(output);
        (void)tail.wait_finished(TAIL_WAIT);
        return as_sentence(std::move(how)) + stderr_said(&tail);
    }

  private:
    void stop_child() {
        if (!child_) return;
        child_->kill(SIGKILL);
        (void)child_->wait();
        child_.reset();
    }

    Running& running_;
    bool claimed_ = true;
    // On the heap: GCC 12 cannot follow an optional Child through the early returns and warns.
    std::unique_ptr<Child> child_;
};

}  // namespace

Result<Handshake> start_connect_with(Running& running, const ConnectInputs& inputs) {
    auto claim = running.claim();
    switch (claim.look) {
        case Running::Look::starting:
            return fail("a run is already open in this window");
        case Running::Look::open:
            return std::move(*claim.handshake);
        case Running::Look::ended:
            return fail(std::move(claim.message));
        case Running::Look::empty:
            break;
    }
    ClaimedStart start(running);

    auto node = inputs.find_node();
    if (!node) return fail("No Node runtime found. Looked at:\n" + node.error());
    auto resource_dir = inputs.resource_dir();
    if (!resource_dir) return fail(resource_dir.error());
    auto entry = locate_cli_in(*resource_dir);
    if (!entry) return fail(entry.error());

    auto started = spawn(cli_command(*node, *entry, inputs.started_at));
    if (!started) return fail("could not start the Rovu CLI: " + started.error().text());
    if (!start.adopt(std::move(*started)))
        return fail("the run was ended while the CLI was starting");
    Child& child = start.child();
    if (!child.has_stdout()) return fail("no stdout from the CLI");
    UniqueFd stdout_end = child.take_stdout(), stderr_end = child.take_stderr();
    std::vector<PipeId> output;
    for (const int end : {stdout_end.get(), stderr_end.get()})
        if (auto id = pipe_id(end)) output.push_back(*id);
    // From the start, not after the handshake: a CLI that fills the stderr pipe before it
    // speaks would otherwise block for ever, and the window with it. Its last lines are kept
    // to say why, should it end.
    auto stderr_tail = std::make_shared<OutputTail>();
    if (stderr_end)
        drain_keeping_tail(std::move(stderr_end), stderr_tail);
    else
        stderr_tail->finish();

    LineReader out(std::move(stdout_end));
    out.set_deadline(std::chrono::steady_clock::now() + inputs.handshake_wait);
    auto handshake = wait_for_handshake(out);
    trace("handshake read");
    if (!handshake)
        return fail(handshake.error() + "\n" + start.stop_and_describe(*stderr_tail, output));
    if (auto address = check_cli_address(handshake->url); !address) return fail(address.error());
    // Read once, the way the window will read it: the page loads and the window expects this
    // very string.
    handshake->url = canonical_cli_address(handshake->url);
    drain_output(std::move(out));

    if (inputs.on_handshake) inputs.on_handshake(handshake->url);
    switch (start.store({*handshake, stderr_tail, inputs.on_run_end, std::move(output)})) {
        case Running::Stored::ended:
            return fail("the run was ended while the CLI was starting");
        case Running::Stored::stored:
            break;
    }
    return *handshake;
}

Result<OrderedJson> start_connect(AppHandle& app) {
    Running* running = app.state().get<Running>();
    if (!running) return fail("the run registry is not registered in this application");
    const LaunchSettings* settings = app.state().get<LaunchSettings>();
    const AppStartedAt* started_at = app.state().get<AppStartedAt>();
    ConnectInputs inputs{
        .find_node = [] { return find_node(); },
        .resource_dir = [&app] { return app.resource_dir(); },
        .started_at = started_at ? started_at->unix_millis : unix_millis_now(),
        .handshake_wait = settings ? settings->handshake_wait : HANDSHAKE_WAIT,
        // Before the answer is on its way (the page navigates as soon as it has it), and before
        // the run is stored: a CLI that ends at once must find the window armed, or its
        // bringing back would come first and the window would be left waiting for a dead address.
        .on_handshake = [&app](const std::string& address) { app.arm_handover(address); },
        .on_run_end = [&app] { app.reopen_start_page(); },
    };
    auto handshake = start_connect_with(*running, inputs);
    if (!handshake) return fail(handshake.error());
    return handshake_json(*handshake);
}

}  // namespace rovu
