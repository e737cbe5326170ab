#include "shell/page_zoom.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/byte_path.hpp"
#include "base/os_error.hpp"
#include "base/private_dir.hpp"
#include "base/unique_fd.hpp"
#include "base/whole_file.hpp"

namespace rovu {
namespace {

// The steps people know from their browser.
constexpr std::array<double, 17> STEPS = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                          1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
// Levels come back from text and from WebKit as doubles; this is far below any step's gap.
constexpr double SAME = 0.001;

bool is_step(double level) {
    for (double step : STEPS)
        if (std::fabs(step - level) < SAME) return true;
    return false;
}

// A file never read whole: the level is a few bytes.
constexpr std::size_t MAX_ZOOM_FILE = 64;

}  // namespace

double zoom_in(double level) {
    for (double step : STEPS)
        if (step > level + SAME) return step;
    return STEPS.back();
}

double zoom_out(double level) {
    for (auto it = STEPS.rbegin(); it != STEPS.rend(); ++it)
        if (*it < level - SAME) return *it;
    return STEPS.front();
}

std::filesystem::path zoom_file() {
    const fs::path home = home_dir();
    if (home.empty()) return {};
    return home / ".rovu" / "zoom";
}

double read_zoom(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return DEFAULT_ZOOM;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return DEFAULT_ZOOM;
    char text[MAX_ZOOM_FILE];
    const ssize_t got = ::read(fd.get(), text, sizeof text);
    if (got <= 0 || static_cast<std::size_t>(got) == sizeof text) return DEFAULT_ZOOM;
    std::size_t end = static_cast<std::size_t>(got);
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    double level = 0;
    const auto [rest, error] = std::from_chars(text, text + end, level);
    if (error != std::errc() || rest != text + end || !is_step(level)) return DEFAULT_ZOOM;
    return level;
}

Result<bool> write_zoom(const std::filesystem::path& file, double level) {
    if (auto folder = open_private_dir(file.parent_path()); !folder) return fail(folder.error());
    // Written with to_chars: the window runs in the user's locale, where printf would write
    // "1,50", which reads back as no level at all.
    // A level is a step, at most "5.00": it always fits.
    char text[32];
    char* end = std::to_chars(text, text + sizeof text - 1, level, std::chars_format::fixed, 2).ptr;
    *end++ = '\n';
    const std::string_view line(text, static_cast<std::size_t>(end - text));
    if (auto written = replace_file_whole(file, line, 0600); !written) return fail(written.error());
    return true;
}

ZoomKeeper::ZoomKeeper(std::filesystem::path file, Writer write)
    : file_(std::move(file)), write_(std::move(write)) {}

ZoomKeeper::~ZoomKeeper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void ZoomKeeper::keep(double level) {
    std::lock_guard lock(mutex_);
    pending_ = level;
    // A thread that cannot be started leaves the level unkept, like a folder that cannot
    // take the file: the window goes on either way.
    if (!writer_.joinable()) {
        try {
            writer_ = std::thread([this] { write_all(); });
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "rovu: the zoom level is not kept: %s\n", error.what());
            pending_.reset();
            return;
        }
    }
    changed_.notify_all();
}

bool ZoomKeeper::flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return !pending_ && !writing_; });
}

void ZoomKeeper::write_all() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;
        const double level = *pending_;
        pending_.reset();
        writing_ = true;
        lock.unlock();
        const auto kept = write_(file_, level);
        if (!kept)
            std::fprintf(stderr, "rovu: the zoom level is not kept: %s\n", kept.error().c_str());
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
}

}  // namespace rovu
