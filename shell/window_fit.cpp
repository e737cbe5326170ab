/*
 * Subtracts the chrome from the work area and, when either side of the page overflows, clamps both
 * sizes to what remains.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace rovu {

WindowFit fit_window(Size page, Size min_page, Size chrome, Size work_area, bool exact) {
    if (work_area.width <= 0 || work_area.height <= 0) return {page, min_page, false};
    Size room{work_area.width - chrome.width, work_area.height - chrome.height};
    // With a 1000x800 area and 0x40 chrome, 1000x760 shrinks to 900x680; a 1200x600 page then
    // becomes 900x600, maximized.
    if (!exact) {
        room.width -= work_area.width / 10;
        room.height -= work_area.height / 10;
    }
    room = {std::max(room.width, 1), std::max(room.height, 1)};
    if (page.width <= room.width && page.height <= room.height) return {page, min_page, false};
    return {{std::min(page.width, room.width), std::min(page.height, room.height)},
            {std::min(min_page.width, room.width), std::min(min_page.height, room.height)},
            true};
}

}  // namespace rovu
