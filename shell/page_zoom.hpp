#pragma once
// How large the pages are drawn: the steps Ctrl+plus and Ctrl+minus walk, and the level kept
// for the next launch in ~/.rovu/zoom. No GTK here, so the rules are tested without a window.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.hpp"

namespace rovu {

inline constexpr double DEFAULT_ZOOM = 1.0;

// The next step up (or down) from `level`, as a browser walks them; the largest and smallest
// steps stay where they are. A level between steps goes to the nearest step that way.
double zoom_in(double level);
double zoom_out(double level);

// ~/.rovu/zoom, or the empty path where there is no home to keep it in.
std::filesystem::path zoom_file();

// The level kept in `file`: DEFAULT_ZOOM when it is missing, not a regular file (a link
// included), or holds anything but one of the steps.
double read_zoom(const std::filesystem::path& file);

// Keeps `level` in `file`: written whole to a new file beside it, then renamed over it, so a
// reader sees the old level or the new one and a link at `file` is replaced, never written
// through. The folder goes by the private-folder rule (base/private_dir.hpp): made 0700 where
// missing, a link to it followed only to a folder of this user's that nobody else can write
// to. Fails with the path and the system's reason.
Result<bool> write_zoom(const std::filesystem::path& file, double level);

// Keeps the zoom level for the next launch without holding up the caller: the window's main
// thread hands each level over and goes on, and a thread of the keeper's own writes it (the
// write ends in an fsync, which on a slow or network home takes long). Levels handed over
// while a write runs are gathered: only the last of them is written next.
class ZoomKeeper {
  public:
    using Writer = std::function<Result<bool>(const std::filesystem::path&, double)>;

    // `write` replaces write_zoom, for tests.
    explicit ZoomKeeper(std::filesystem::path file, Writer write = write_zoom);
    // Writes what is still to be written, then ends the thread.
    ~ZoomKeeper();
    ZoomKeeper(const ZoomKeeper&) = delete;
    ZoomKeeper& operator=(const ZoomKeeper&) = delete;

    // Hands `level` over to be kept, from any thread; returns at once. A failure is said on
    // standard error, as the write ends.
    void keep(double level);

    // Waits until every level handed over is written, at most `limit`: the application ends
    // right after. False when it is not done by then.
    bool flush(std::chrono::milliseconds limit);

  private:
    void write_all();

    const std::filesystem::path file_;
    const Writer write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<double> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread writer_;  // started with the first level handed over
};

}  // namespace rovu
