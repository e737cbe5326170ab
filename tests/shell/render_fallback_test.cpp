// Whether the DMA-BUF rule may take the display for X11, told from the environment alone
// (it is decided before the display opens): only a Wayland display GDK is sure to take is not.
#include "shell/gtk/render_fallback.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace rovu {
namespace {

TEST(RenderFallback, OnlyASureWaylandDisplayIsNotTakenForX11) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        bool may_be_x11;
    };
    const Case cases[] = {
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_SOCKET", "5"}}, false},
        {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "x11,wayland"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "wayland,x11"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", "*"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"GDK_BACKEND", ""}}, false},
        {{}, true},
    };
    for (const Case& c : cases) {
        const auto lookup = [&c](const char* name) -> const char* {
            const auto found = c.env.find(name);
            return found == c.env.end() ? nullptr : found->second.c_str();
        };
        std::string shown;
        for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
        EXPECT_EQ(display_may_be_x11(lookup), c.may_be_x11) << shown;
    }
}

}  // namespace
}  // namespace rovu
