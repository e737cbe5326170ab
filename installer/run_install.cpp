#include "base/clock.hpp"
#include "installer/install_record.hpp"
#include "installer/install_runtime.hpp"
#include "installer/last_verified_source.hpp"

namespace rovu {

Result<std::string> run_install(AppHandle& app, const InstallPlan& plan) {
    const MonotonicTime started = monotonic_now();
    auto installed = install_runtime(app, plan);
    if (!installed) {
        write_install_record(
            install_paths().record,
            failure_record(plan.version, millis_since(started), last_verified_source().value_or(""),
                           installed.error()));
    }
    return installed;
}

}  // namespace rovu
