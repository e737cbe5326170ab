#include "launcher/running.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/process_end.hpp"
#include "launcher/cli_ended.hpp"
#include "launcher/exit_watch.hpp"

namespace rovu {
namespace {

// How long an ended CLI's standard error may take to reach its end before the message is
// written without the rest: something the CLI started may still hold the pipe (the reap
// ends it).
constexpr std::chrono::milliseconds TAIL_WAIT{1000};

}  // namespace

struct Running::Slot {
    std::mutex mutex;
    bool starting = false;
    bool ended_while_starting = false;
    std::optional<pid_t> starting_pid;
    std::optional<Child> child;
    Run run;
    // Changes whenever the open run ends, so that its watch knows it has nothing more to do.
    std::uint64_t run_id = 0;
    // The write end of the open run's wake pipe: closing it wakes the run's watch.
    UniqueFd wake;
    // How the last run ended by itself, until a claim answers it.
    std::optional<std::string> ended_message;

    // Under the lock, once the child is reaped: forgets the open run and lets its watch go.
    void close_run() {
        child.reset();
        run = {};
        ++run_id;
        wake.reset();
    }
};

namespace {

// Watches one open run from a thread of its own. When the CLI ends, it is reaped under the
// slot's lock, the slot is emptied, the message kept for the next claim, and the window told.
// An end of the run by anyone else (the exit, a failed load) changes the run id and wakes it.
void watch_run(std::shared_ptr<Running::Slot> slot, std::uint64_t id, pid_t pid, ExitWatch exit,
               UniqueFd wake) {
    for (;;) {
        if (!exit.wait(wake.get())) return;
        std::shared_ptr<OutputTail> tail;
        std::vector<PipeId> output;
        {
            std::lock_guard lock(slot->mutex);
            if (slot->run_id != id || !slot->child) return;
            const auto ended = ended_unreaped(pid);
            if (ended && !*ended) continue;
            tail = slot->run.stderr_tail;
        }
        // Its last words first: its standard error ends with it, and nothing waits on the lock
        // meanwhile.
        if (tail) tail->wait_finished(TAIL_WAIT);
        std::function<void()> on_end;
        {
            std::lock_guard lock(slot->mutex);
            if (slot->run_id != id || !slot->child) return;
            const Poll status = slot->child->try_wait();
            if (status.running()) continue;
            if (!status.ended()) return;  // not ours to collect any more; the exit ends it
            slot->ended_message = cli_stopped(status.status, tail.get());
            on_end = std::move(slot->run.on_end);
            output = std::move(slot->run.output);
            slot->close_run();
        }
        // The window first: a look through every process takes a moment, and a window told
        // late may already be on its way to the address of a CLI that is gone.
        if (on_end) on_end();
        // What it left behind that still holds its output goes with the run, and the output's
        // drains end.
        kill_holders_of(output);
        return;
    }
}

}  // namespace

Running::Running() : slot_(std::make_shared<Slot>()) {}

Running::~Running() {
    // The watch may still hold the slot; it wakes, finds the run id changed and goes. The
    // child, if any, is left running as it always was: dropping a handle never signals.
    std::lock_guard lock(slot_->mutex);
    ++slot_->run_id;
    slot_->wake.reset();
}

Running::Claim Running::claim() {
    std::lock_guard lock(slot_->mutex);
    if (slot_->ended_message) {
        Claim ended{Look::ended, std::nullopt, std::move(*slot_->ended_message)};
        slot_->ended_message.reset();
        return ended;
    }
    if (slot_->child) return {Look::open, slot_->run.handshake};
    if (slot_->starting) return {Look::starting};
    slot_->starting = true;
    slot_->ended_while_starting = false;
    slot_->starting_pid.reset();
    return {Look::empty};
}

bool Running::note_starting(pid_t pid) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->ended_while_starting) return false;
    slot_->starting_pid = pid;
    return true;
}

Running::Stored Running::store(Child& child, Run run) {
    std::lock_guard lock(slot_->mutex);
    const bool ended = slot_->ended_while_starting;
    slot_->starting = false;
    slot_->ended_while_starting = false;
    slot_->starting_pid.reset();
    if (ended) return Stored::ended;
    const pid_t pid = child.pid();
    slot_->child = std::move(child);
    slot_->run = std::move(run);
    int wake[2];
    // Without a wake pipe the run is still open and ended at exit; only its watch is missing.
    if (::pipe2(wake, O_CLOEXEC) != 0) return Stored::stored;
    slot_->wake = UniqueFd(wake[1]);
    // The watch is made here, while the child cannot have been reaped, so its pid is the CLI's.
    try {
        std::thread(watch_run, slot_, slot_->run_id, pid, ExitWatch(pid), UniqueFd(wake[0]))
            .detach();
    } catch (const std::system_error&) {
        // No thread to spare: the run stays open without its watch, and is ended at exit.
        slot_->wake.reset();
    }
    return Stored::stored;
}

void Running::release_claim() {
    std::lock_guard lock(slot_->mutex);
    slot_->starting = false;
    slot_->ended_while_starting = false;
    slot_->starting_pid.reset();
}

void Running::end_run() {
    std::lock_guard lock(slot_->mutex);
    if (slot_->starting) {
        slot_->ended_while_starting = true;
        // Its owner has not reaped it yet (it releases the claim first), so the pid is still
        // ours; its whole tree goes with it.
        if (slot_->starting_pid) kill_child_tree(*slot_->starting_pid);
    }
    if (!slot_->child) return;
    slot_->child->kill(SIGKILL);
    (void)slot_->child->wait();
    slot_->close_run();
}

void Running::end_after_failed_load(std::string_view address, std::string_view error) {
    std::function<void()> on_end;
    std::vector<PipeId> output;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->child) return;
        // A CLI that has already ended explains the failed load better than the load does.
        const Poll polled = slot_->child->try_wait();
        std::optional<int> ended_by_itself;
        if (polled.ended()) ended_by_itself = polled.status;
        if (!ended_by_itself) {
            slot_->child->kill(SIGKILL);
            (void)slot_->child->wait();
        }
        const std::shared_ptr<OutputTail> tail = slot_->run.stderr_tail;
        // Bounded, and only on this failure: the kill has closed the CLI's standard error.
        if (tail) tail->wait_finished(TAIL_WAIT);
        slot_->ended_message = ended_by_itself ? cli_stopped(*ended_by_itself, tail.get())
                                               : cli_page_failed(address, error, tail.get());
        on_end = std::move(slot_->run.on_end);
        output = std::move(slot_->run.output);
        slot_->close_run();
    }
    if (on_end) on_end();
    kill_holders_of(output);
}

}  // namespace rovu
