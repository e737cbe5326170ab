// Placeholder until the installer lands: no plan yet, said plainly.
#include "installer/install_plan.hpp"

namespace rovu {

InstallPlan pinned_plan() { return {}; }

Result<InstallPlan> load_install_plan(const std::filesystem::path&) {
    return fail("install plans are not available in this build yet");
}

}  // namespace rovu
