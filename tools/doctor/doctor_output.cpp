#include "tools/doctor/doctor_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace rovu {
namespace {

struct Stop {
    int sig;
    const char* name;
};
constexpr Stop STOPS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
constexpr std::size_t STOP_COUNT = sizeof STOPS / sizeof STOPS[0];

// One writer at a time, the stop handler included: a line is never cut by another. A thread
// holding it has the stop signals blocked, so the handler never spins on its own thread.
std::atomic_flag writing = ATOMIC_FLAG_INIT;
bool last_written = false;  // under `writing`
// The line a stop ends on, made before any signal can come: the handler may not allocate.
char stop_lines[STOP_COUNT][512];
// A stop that came after the last line, and the pipe that wakes a wait for it.
std::atomic<int> stopped_by{0};
int wake_read = -1, wake_write = -1;

void write_all(const char* text, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away: nothing more to say
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

class Writing {
  public:
    Writing() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const Stop& stop : STOPS) sigaddset(&stops, stop.sig);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before_);
        while (writing.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Writing() {
        writing.clear(std::memory_order_release);
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

  private:
    sigset_t before_;
};

void on_stop(int sig) {
    const int saved = errno;
    while (writing.test_and_set(std::memory_order_acquire)) {
    }
    if (last_written) {
        writing.clear(std::memory_order_release);
        stopped_by.store(sig);
        if (wake_write >= 0) (void)!::write(wake_write, "x", 1);
        errno = saved;
        return;
    }
    last_written = true;
    for (std::size_t i = 0; i < STOP_COUNT; ++i)
        if (STOPS[i].sig == sig) write_all(stop_lines[i], std::strlen(stop_lines[i]));
    ::_exit(128 + sig);
}

void print(const OrderedJson& line, bool last) {
    const std::string text = to_compact_json(line) + "\n";
    Writing lock;
    if (last_written) return;
    last_written = last;
    write_all(text.data(), text.size());
}

}  // namespace

void print_event_line(const OrderedJson& line) {
    print(line, false);
}

void print_last_line(const OrderedJson& line) {
    print(line, true);
}

void stop_on_signals(const std::string& command) {
    for (std::size_t i = 0; i < STOP_COUNT; ++i) {
        OrderedJson line;
        line["error"] = "rovu-doctor was stopped by " + std::string(STOPS[i].name) + " before " +
                        command + " finished";
        const std::string text = to_compact_json(line) + "\n";
        if (text.size() >= sizeof stop_lines[i]) continue;  // a command name no one gives
        std::memcpy(stop_lines[i], text.c_str(), text.size() + 1);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wake_read = wake[0];
        wake_write = wake[1];
    }
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigfillset(&action.sa_mask);
    for (const Stop& stop : STOPS) ::sigaction(stop.sig, &action, nullptr);
}

void wait_for_stdin_end_or_stop() {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_read, POLLIN, 0}};
    char buffer[4096];
    while (stopped_by.load() == 0) {
        if (::poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) return;
        if (watched[0].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR)) return;
        }
    }
}

}  // namespace rovu
