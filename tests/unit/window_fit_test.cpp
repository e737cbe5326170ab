// The window's size on small and scaled screens: the 1440×900 page where it fits the work
// area, the work area otherwise, and never a minimum larger than the screen.
#include "shell/window_fit.hpp"

#include <gtest/gtest.h>

namespace rovu {
namespace {

TEST(WindowFit, ThePageWhereItFitsTheWorkAreaAndTheWorkAreaOtherwise) {
    const Size page{1440, 900}, min_page{860, 600}, header{0, 47};
    struct Case {
        const char* screen;
        Size work_area;
        bool exact;
        WindowFit fit;
    };
    const Case cases[] = {
        {"1920x1080 at 100%, X11 work area", {1920, 1048}, true, {page, min_page, false}},
        {"1920x1080 at 100%, Wayland", {1920, 1080}, false, {page, min_page, false}},
        {"2560x1440 at 100%, Wayland", {2560, 1440}, false, {page, min_page, false}},
        // Exactly the page and its header bar: it fits.
        {"a work area of the window's size", {1440, 947}, true, {page, min_page, false}},
        {"one pixel short", {1440, 946}, true, {{1440, 899}, min_page, true}},
        // 1920x1080 at 200%: the page and the minimum shrink to what is left.
        {"1920x1080 at 200%, Wayland", {960, 540}, false, {{864, 439}, {860, 439}, true}},
        {"1920x1080 at 200%, X11 work area", {960, 508}, true, {{960, 461}, {860, 461}, true}},
        {"1366x768 at 125%, Wayland", {1093, 614}, false, {{984, 506}, {860, 506}, true}},
        {"1920x1080 at 175%, Wayland", {1097, 617}, false, {{988, 509}, {860, 509}, true}},
        {"800x600, X11 work area", {800, 576}, true, {{800, 529}, {800, 529}, true}},
        {"a work area smaller than the header bar", {300, 40}, true, {{300, 1}, {300, 1}, true}},
        {"no monitor known", {0, 0}, false, {page, min_page, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_window(page, min_page, header, c.work_area, c.exact), c.fit) << c.screen;
}

TEST(WindowFit, TheWindowItGivesNeverOutgrowsTheWorkArea) {
    const Size page{1440, 900}, min_page{860, 600}, header{0, 47};
    for (int width = 200; width <= 3000; width += 37)
        for (int height = 100; height <= 2000; height += 29)
            for (bool exact : {true, false}) {
                const WindowFit fit = fit_window(page, min_page, header, {width, height}, exact);
                if (!fit.maximize) continue;
                EXPECT_LE(fit.min_page.width + header.width, width) << width << "x" << height;
                EXPECT_LE(fit.min_page.height + header.height, std::max(height, header.height + 1))
                    << width << "x" << height;
                EXPECT_LE(fit.min_page.width, fit.page.width);
                EXPECT_LE(fit.min_page.height, fit.page.height);
            }
}

}  // namespace
}  // namespace rovu
