#include "installer/install_node.hpp"

#include <future>
#include <mutex>
#include <optional>

#include "installer/install_runtime.hpp"

namespace rovu {
namespace {

// The install this process is running, if any. A page reloaded during a download calls
// install_node again; that call joins the running install and answers with its result
// instead of starting a second download into the same file.
struct InFlight {
    std::mutex mutex;
    std::optional<std::shared_future<Result<std::string>>> current;
};

InFlight& in_flight() {
    static InFlight state;
    return state;
}

Result<std::string> run_or_join_install(AppHandle& app, const InstallPlan& plan) {
    InFlight& state = in_flight();
    std::promise<Result<std::string>> mine;
    std::shared_future<Result<std::string>> running;
    bool joined = false;
    {
        std::lock_guard lock(state.mutex);
        joined = state.current.has_value();
        if (!joined) state.current = mine.get_future().share();
        running = *state.current;
    }
    if (joined) return running.get();

    // Whatever run_install does, joiners are answered and the slot is freed.
    std::optional<Result<std::string>> result;
    try {
        result = run_install(app, plan);
    } catch (...) {
        std::lock_guard lock(state.mutex);
        state.current.reset();
        mine.set_exception(std::current_exception());
        throw;
    }
    {
        std::lock_guard lock(state.mutex);
        state.current.reset();
    }
    mine.set_value(*result);
    return *result;
}

}  // namespace

Result<OrderedJson> install_node(AppHandle& app) {
    // The window always installs the pinned plan; rovu-doctor may have registered another.
    const InstallPlan* managed = app.state().get<InstallPlan>();
    const InstallPlan plan = managed ? *managed : pinned_plan();

    auto outcome = app.tasks().run_blocking<Result<std::string>>(
        [&app, &plan] { return run_or_join_install(app, plan); });
    if (!outcome) return fail("the install task could not be run: " + outcome.error());
    if (!*outcome) return fail(outcome->error());
    return OrderedJson(**outcome);
}

}  // namespace rovu
