#include <cstdio>
#include <cstdlib>

#include "tests/roads/e2e_build.hpp"

namespace rovu {

InstallPlan plan_from_env() {
    const char* file = std::getenv("ROVU_E2E_PLAN");
    if (file == nullptr || *file == '\0') return pinned_plan();
    auto plan = load_install_plan(file);
    if (!plan) {
        std::fprintf(stderr, "rovu-e2e: %s\n", plan.error().c_str());
        std::exit(1);
    }
    return std::move(*plan);
}

}  // namespace rovu
