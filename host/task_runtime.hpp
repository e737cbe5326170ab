#pragma once
// The async task runtime: a small pool of worker threads for commands, and a blocking pool
// for searches and installs that a command awaits. An exception escaping a job is that job
// panicking, reported in the runtime's own words.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace rovu {

using TaskId = std::uint64_t;

// "task {id} panicked with message \"{message}\"" for the exception in flight, or
// "task {id} panicked" when it carries no message.
std::string panic_text(TaskId id, std::exception_ptr error);

class TaskRuntime {
  public:
    explicit TaskRuntime(unsigned workers = 4);
    // Workers may be blocked inside a command at exit; they are let go, not joined.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues `job` for a worker and returns at once. If the job throws, `on_panic` gets the
    // panic text on the same worker. Where no worker could be started, the job runs on the
    // caller's thread instead.
    TaskId spawn(std::function<void()> job, std::function<void(std::string)> on_panic = {});

    // Runs `job` on the blocking pool and waits for it. A job that throws gives the panic
    // text as the error.
    template <class T>
    Result<T> run_blocking(std::function<T()> job) {
        const TaskId id = next_id();
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto future = promise->get_future();
        start_blocking([id, promise, job = std::move(job)]() mutable {
            try {
                promise->set_value(Result<T>(job()));
            } catch (...) {
                promise->set_value(fail(panic_text(id, std::current_exception())));
            }
        });
        return future.get();
    }

    TaskId next_id() { return ++last_id_; }

  private:
    struct Queued {
        TaskId id;
        std::function<void()> job;
        std::function<void(std::string)> on_panic;
    };
    // Owned jointly by the runtime and its workers, so that a worker still inside a job
    // when the runtime goes away never touches freed memory.
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Queued> tasks;
        bool stopping = false;
    };

    void start_blocking(std::function<void()> job);
    static void work(std::shared_ptr<Queue> queue);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::atomic<TaskId> last_id_{0};
    // Workers actually started: a process limit may allow fewer than asked, or none.
    unsigned started_ = 0;
};

}  // namespace rovu
