#pragma once
// The window's size on the screen it opens on: the configured page where it fits the
// monitor's work area, the work area where it does not, and a minimum no larger than what
// fits, so that the header bar and its buttons are always on the screen.
namespace rovu {

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct WindowFit {
    Size page;              // the page's default size
    Size min_page;          // the page's minimum size
    bool maximize = false;  // the page does not fit: the window opens filling the work area
    bool operator==(const WindowFit&) const = default;
};

// `page` and `min_page` are the configured sizes of the page, `chrome` what the window adds
// to it (its header bar), `work_area` the monitor's, in logical pixels. `exact` is false
// where only the monitor's whole size is known (GTK 3 under Wayland): the desktop's panels
// take part of it then, so a tenth of each side is kept free for them. An empty work area
// (no monitor known) keeps the configured sizes.
WindowFit fit_window(Size page, Size min_page, Size chrome, Size work_area, bool exact);

}  // namespace rovu
