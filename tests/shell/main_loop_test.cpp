// Work handed to the main loop from other threads: it runs in the order it was handed over and
// before what the window draws, which a redraw-priority source stands for here.
#include "shell/gtk/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace rovu {
namespace {

// GDK's redraw priority (GDK_PRIORITY_REDRAW), without GDK.
constexpr int REDRAW_PRIORITY = G_PRIORITY_HIGH_IDLE + 20;

TEST(MainLoop, JobsRunInTheirOrderAheadOfTheFramesAlreadyWaiting) {
    std::vector<std::string> ran;
    // A frame that was due before any job was handed over.
    g_idle_add_full(
        REDRAW_PRIORITY,
        +[](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("frame");
            return G_SOURCE_REMOVE;
        },
        &ran, nullptr);
    constexpr int JOBS = 50;
    // Two threads one after the other, as a hand-over's arming and then its reply come.
    for (int half = 0; half < 2; ++half) {
        std::thread([&ran, half] {
            for (int i = 0; i < JOBS / 2; ++i)
                on_main_loop([&ran, n = half * JOBS / 2 + i] { ran.push_back(std::to_string(n)); });
        }).join();
    }
    while (ran.size() < JOBS + 1) g_main_context_iteration(nullptr, TRUE);

    std::vector<std::string> expected;
    for (int n = 0; n < JOBS; ++n) expected.push_back(std::to_string(n));
    expected.push_back("frame");
    EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace rovu
