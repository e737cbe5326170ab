#include "installer/install_node.hpp"

#include "installer/install_runtime.hpp"

namespace rovu {

Result<OrderedJson> install_node(AppHandle& app) {
    // The window always installs the pinned plan; rovu-doctor may have registered another.
    const InstallPlan* managed = app.state().get<InstallPlan>();
    const InstallPlan plan = managed ? *managed : pinned_plan();

    auto outcome = app.tasks().run_blocking<Result<std::string>>(
        [&app, &plan] { return run_install(app, plan); });
    if (!outcome) return fail("the install task could not be run: " + outcome.error());
    if (!*outcome) return fail(outcome->error());
    return OrderedJson(**outcome);
}

}  // namespace rovu
