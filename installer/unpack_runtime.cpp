#include "installer/unpack_runtime.hpp"

#include "installer/report_progress.hpp"
#include "installer/runtime_staging.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

Result<void> unpack_runtime(AppHandle& app, const std::filesystem::path& archive,
                            const std::filesystem::path& staging_dir, std::uint64_t total) {
    report_progress(app, "unpacking", total, total, "");
    if (auto made = make_staging_dir(staging_dir); !made) return fail(made.error());
    const std::string command = "exec tar -xJf '" + shell_quoted(archive.native()) + "' -C '" +
                                shell_quoted(staging_dir.native()) + "' --strip-components=1";
    // run_shell keeps only the beginning and the end of what tar says: on a full disk it
    // complains once for every file it could not write.
    auto unpacked = run_shell(command);
    if (!unpacked) return fail("could not unpack the Node runtime: " + unpacked.error());
    return {};
}

}  // namespace rovu
