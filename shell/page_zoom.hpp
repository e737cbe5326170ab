#pragma once
// How large the pages are drawn: the steps Ctrl+plus and Ctrl+minus walk, and the level kept
// for the next launch in ~/.rovu/zoom. No GTK here, so the rules are tested without a window.
#include <filesystem>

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
// through. The folder is made (0700) where missing. Fails with the path and the system's
// reason.
Result<bool> write_zoom(const std::filesystem::path& file, double level);

}  // namespace rovu
