#include "host/task_runtime.hpp"

#include <system_error>
#include <thread>

namespace rovu {

std::string panic_text(TaskId id, std::exception_ptr error) {
    std::string prefix = "task " + std::to_string(id) + " panicked";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::string quoted;
        for (const char c : std::string(e.what())) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return prefix + " with message \"" + quoted + "\"";
    } catch (...) {
    }
    return prefix;
}

TaskRuntime::TaskRuntime(unsigned workers) {
    for (unsigned i = 0; i < (workers ? workers : 1); ++i) {
        try {
            std::thread([queue = queue_] { work(queue); }).detach();
            ++started_;
        } catch (const std::system_error&) {
            break;  // a process limit: fewer workers serve, and none means the caller's thread
        }
    }
}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->ready.notify_all();
}

TaskId TaskRuntime::spawn(std::function<void()> job, std::function<void(std::string)> on_panic) {
    const TaskId id = next_id();
    if (started_ == 0) {
        try {
            job();
        } catch (...) {
            if (on_panic) on_panic(panic_text(id, std::current_exception()));
        }
        return id;
    }
    {
        std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back({id, std::move(job), std::move(on_panic)});
    }
    queue_->ready.notify_one();
    return id;
}

void TaskRuntime::work(std::shared_ptr<Queue> queue) {
    for (;;) {
        Queued task;
        {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
            if (queue->stopping) return;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        try {
            task.job();
        } catch (...) {
            if (task.on_panic) task.on_panic(panic_text(task.id, std::current_exception()));
        }
    }
}

void TaskRuntime::start_blocking(std::function<void()> job) {
    // Blocking jobs wait on children and the network; each gets a thread of its own so that
    // a slow install never holds up a search.
    try {
        std::thread(job).detach();
    } catch (const std::system_error&) {
        // No thread to spare (a process limit): the job runs on the caller's thread rather
        // than not at all, and its own steps say what they could not start.
        job();
    }
}

}  // namespace rovu
