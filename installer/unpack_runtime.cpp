#include "installer/unpack_runtime.hpp"

#include "installer/ensure_private_dir.hpp"
#include "installer/report_progress.hpp"
#include "installer/shell_command.hpp"

namespace rovu {

Result<void> unpack_runtime(AppHandle& app, const std::filesystem::path& archive,
                            const std::filesystem::path& runtime_dir, std::uint64_t total) {
    report_progress(app, "unpacking", total, total, "");
    if (auto made = ensure_private_dir(runtime_dir); !made) return fail(made.error());
    const std::string command = "exec tar -xJf '" + shell_quoted(archive.native()) + "' -C '" +
                                shell_quoted(runtime_dir.native()) + "' --strip-components=1";
    auto unpacked = run_shell(command);
    if (!unpacked) return fail("could not unpack the Node runtime: " + unpacked.error());
    return {};
}

}  // namespace rovu
