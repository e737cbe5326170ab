#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "host/task_runtime.hpp"

namespace rovu {
namespace {

TEST(TaskRuntime, BlockingJobGivesItsValueOrItsPanicText) {
    TaskRuntime runtime(2);
    EXPECT_EQ(runtime.run_blocking<int>([] { return 42; }).value(), 42);

    auto thrown = runtime.run_blocking<int>([]() -> int { throw std::runtime_error("disk \"gone\""); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_TRUE(thrown.error().starts_with("task "));
    EXPECT_TRUE(thrown.error().ends_with(R"( panicked with message "disk \"gone\"")"))
        << thrown.error();

    auto odd = runtime.run_blocking<int>([]() -> int { throw 7; });
    ASSERT_FALSE(odd.has_value());
    EXPECT_TRUE(odd.error().ends_with(" panicked")) << odd.error();
}

TEST(TaskRuntime, APanickingTaskReportsAndTheWorkerCarriesOn) {
    TaskRuntime runtime(1);
    std::promise<std::string> panic;
    runtime.spawn([] { throw std::logic_error("boom"); },
                  [&](std::string text) { panic.set_value(std::move(text)); });
    const std::string text = panic.get_future().get();
    EXPECT_NE(text.find("panicked with message \"boom\""), std::string::npos) << text;

    std::promise<void> ran;
    runtime.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(TaskRuntime, OutlivingAWorkerThatIsStillBusyIsSafe) {
    // At exit the runtime goes away while a command may still be running on a worker.
    std::atomic<bool> release{false};
    std::promise<void> started, finished;
    {
        TaskRuntime runtime(1);
        runtime.spawn([&] {
            started.set_value();
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished.set_value();
        });
        started.get_future().wait();
    }
    release = true;
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Give the worker a moment to return to its (now stopped) queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace rovu
